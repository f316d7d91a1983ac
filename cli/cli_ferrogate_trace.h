// Keeps secrets out of what is shown of a connection test. Pure functions, any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Where a password stands in an address of the form [SCHEME://]USER:PASSWORD@HOST...; length 0 when there is none.
struct UrlPassword {
  std::size_t start = 0;
  std::size_t length = 0;
};
UrlPassword findUrlPassword(std::string_view address);

// The address with six asterisks in place of its password; one without a password is unchanged.
std::string maskUrlPassword(const std::string& address);

// The trace of a connection from the lines of CurlObject's debug callback. Each begins with its mark: "*" stands for
// text, "<" for what came in, ">" for what went out.
//
// Behind "Proxy-Authorization:" (also "Authorization:", in any case) and the one character that follows the colon stand
// six asterisks and then what follows from the next newline on. libcurl may hand out one header block in several
// pieces, with other lines in between: the lines of one mark continue one another, so that what is masked does not
// depend on where the pieces end. A piece of a TLS record, which begins with a control character, continues nothing.
//
// What is left can be printed: foreign bytes are escaped (lumo::printable) but for line ends, "\n" and "\r\n". A line
// end within a piece of a peer's or of libcurl's text is followed by the piece's mark again, so that a peer cannot make
// lines that look like another's. Of a TLS record or a binary body the first bytes make one line.
//
// `addresses` are the URL and the proxy as they were given: where a line quotes one that holds a password, it comes out
// masked.
std::string maskedTrace(const std::vector<std::string>& debugLines, const std::vector<std::string>& addresses = {});
