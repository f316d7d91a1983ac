#include "cli/cli_ferrogate_trace.h"

#include <gtest/gtest.h>

namespace {

using Lines = std::vector<std::string>;

constexpr char BLOCK[] =
    "CONNECT opx.example.test:443 HTTP/1.1\r\nHost: opx.example.test:443\r\n"
    "Proxy-Authorization: Basic Ym9iOnNlY3JldA==\r\nUser-Agent: x\r\n\r\n";
constexpr char MASKED_BLOCK[] =
    "CONNECT opx.example.test:443 HTTP/1.1\r\nHost: opx.example.test:443\r\n"
    "Proxy-Authorization: ******\nUser-Agent: x\r\n\r\n";

// What went out, put together again without the marks.
std::string outgoing(const Lines& lines) {
  std::string all;
  for (const auto& line : lines) all += line.substr(1);
  return all;
}

TEST(Trace, LinesWithoutTheHeaderStandAsTheyAre) {
  EXPECT_EQ(
      maskedTrace({"* Trying\n", "<HTTP/1.1 200 OK\r\n", ">GET / HTTP/1.1\r\n\r\n", "<Proxy-Authenticate: Basic\r\n"}),
      "* Trying\n<HTTP/1.1 200 OK\r\n>GET / HTTP/1.1\r\n\r\n<Proxy-Authenticate: Basic\r\n");
  EXPECT_EQ(maskedTrace({}), "");
  EXPECT_EQ(maskedTrace({"", "*a\n"}), "*a\n");
}

TEST(Trace, TheHeaderKeepsTheBlankBehindItsColonAndTheRestFromTheNewlineOn) {
  EXPECT_EQ(maskedTrace({std::string(">") + BLOCK}), std::string(">") + MASKED_BLOCK);
  EXPECT_EQ(maskedTrace({">Proxy-Authorization: Negotiate YIIabc"}), ">Proxy-Authorization: ******");
  EXPECT_EQ(maskedTrace({">Proxy-Authorization:Negotiate YII\nA: b\n"}), ">Proxy-Authorization:N******\nA: b\n");
}

TEST(Trace, EveryMarkIsMasked) {
  EXPECT_EQ(maskedTrace({"*saw Proxy-Authorization: Basic abc\nmore\n"}), "*saw Proxy-Authorization: ******\n*more\n");
  EXPECT_EQ(maskedTrace({"<<pre>Proxy-Authorization: Basic abc\n</pre>"}),
            "<<pre>Proxy-Authorization: ******\n<</pre>");
}

TEST(Trace, EveryHeaderOfALineIsMasked) {
  EXPECT_EQ(maskedTrace({">Proxy-Authorization: Basic one\r\nProxy-Authorization: Basic two\r\n\r\n"}),
            ">Proxy-Authorization: ******\nProxy-Authorization: ******\n\r\n");
}

TEST(Trace, AuthorizationAtTheWebServerAndOtherCaseAreMaskedToo) {
  EXPECT_EQ(maskedTrace({">Authorization: Basic abc\r\nA: b\r\n"}), ">Authorization: ******\nA: b\r\n");
  EXPECT_EQ(maskedTrace({">proxy-authorization: Basic abc\r\nA: b\r\n"}), ">proxy-authorization: ******\nA: b\r\n");
}

TEST(Trace, ANameThatBeginsAnewInsideItselfIsFound) {
  EXPECT_EQ(maskedTrace({">authorizAuthorization: secret\n"}), ">authorizAuthorization: ******\n");
  EXPECT_EQ(maskedTrace({">authorizaAuthorization: secret\n"}), ">authorizaAuthorization: ******\n");
  EXPECT_EQ(maskedTrace({">authorizauthorization: secret\n"}), ">authorizauthorization: ******\n");
}

TEST(Trace, TwoPiecesAreMaskedWhereverTheyAreSplit) {
  const std::string block = BLOCK;
  for (size_t at = 0; at <= block.size(); ++at) {
    const Lines lines{">" + block.substr(0, at), ">" + block.substr(at)};
    const std::string trace = maskedTrace(lines);
    const size_t second = trace.find('>', 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(outgoing({trace.substr(0, second), trace.substr(second)}), MASKED_BLOCK) << "split at " << at;
  }
}

// What is left of a text when every occurrence of a part is taken out.
std::string without(std::string text, const std::string& part) {
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
  return text;
}

TEST(Trace, OtherLinesBetweenThePiecesOpenNothing) {
  const std::string block = BLOCK;
  const std::string record = ">\x17\x03\x03";
  const std::string shown = ">\\x17\\x03\\x03\n";
  for (size_t first = 0; first <= block.size(); ++first) {
    for (size_t second = first; second <= block.size(); second += 3) {
      const std::string trace =
          maskedTrace({">" + block.substr(0, first), "*text\n", record, ">" + block.substr(first, second - first),
                       "<in\n", ">" + block.substr(second)});
      ASSERT_EQ(without(without(without(without(trace, shown), "*text\n"), "<in\n"), ">"), MASKED_BLOCK)
          << first << " " << second;
    }
  }
}

TEST(Trace, SingleBytesAreMaskedLikeTheWhole) {
  Lines lines;
  for (const char c : std::string(BLOCK)) lines.push_back(std::string(">") + c);
  EXPECT_EQ(without(maskedTrace(lines), ">"), MASKED_BLOCK);
}

TEST(Trace, AnEchoInTheAnswerIsMaskedAcrossItsPieces) {
  EXPECT_EQ(maskedTrace({"<you sent Proxy-Autho", ">GET", "<rization: Basic Ym", "<9iOg==\nbye"}),
            "<you sent Proxy-Autho>GET<rization: ******<\n<bye");
}

TEST(Trace, AnAddressWithAPasswordIsQuotedMasked) {
  EXPECT_EQ(maskedTrace({"*Issue another request to this URL: 'https://bob:pw@host/x'\n"}, {"https://bob:pw@host/x"}),
            "*Issue another request to this URL: 'https://bob:******@host/x'\n");
  EXPECT_EQ(
      maskedTrace({"*Unsupported proxy syntax in 'bob:pw@a b:1', 'bob:pw@a b:1'\n"}, {"https://h/", "bob:pw@a b:1"}),
      "*Unsupported proxy syntax in 'bob:******@a b:1', 'bob:******@a b:1'\n");
}

TEST(Trace, ForeignBytesAreEscaped) {
  EXPECT_EQ(maskedTrace({"<HTTP/1.1 407 \x1b]0;owned\x07\x1b[2J\r\n"}), "<HTTP/1.1 407 \\x1b]0;owned\\x07\\x1b[2J\r\n");
  EXPECT_EQ(maskedTrace({"*text\rover \xc2\x9b and \xff\n"}), "*text\\rover \\xc2\\x9b and \\xff\n");
  EXPECT_EQ(maskedTrace({"<M\xC3\xBCller\r\r\n"}), "<M\xC3\xBCller\\r\r\n");
}

TEST(Trace, APeerMakesNoLinesOfAnotherMark) {
  EXPECT_EQ(maskedTrace({"<one\n* SSL certificate verify ok.\r\n>GET\n", "<x"}),
            "<one\n<* SSL certificate verify ok.\r\n<>GET\n<x");
  EXPECT_EQ(maskedTrace({"*a word of the peer's\n>GET\n"}), "*a word of the peer's\n*>GET\n");
}

TEST(Trace, ALineEndInTwoPiecesIsOneAndALoneReturnIsEscaped) {
  EXPECT_EQ(maskedTrace({"<one\r", "*text\n", "<\ntwo\n"}), "<one*text\n<\r\n<two\n");
  EXPECT_EQ(maskedTrace({"<one\r", "<two\n"}), "<one<\\rtwo\n");
}

TEST(Trace, OfRecordsAndBinaryBodiesTheFirstBytesAreShown) {
  EXPECT_EQ(maskedTrace({std::string("<\x16\x03\x03\0\x7a", 6), "*text\n"}), "<\\x16\\x03\\x03\\x00z\n*text\n");
  EXPECT_EQ(maskedTrace({"<\x17" + std::string(100, 'x')}), "<\\x17" + std::string(31, 'x') + "...\n");
  std::string escaped;
  for (int i = 0; i < 32; ++i) escaped += "\\x89";
  EXPECT_EQ(maskedTrace({"<" + std::string(100, '\x89')}), "<" + escaped + "...\n");
}

TEST(Trace, AnAddressWithBytesThatAreEscapedIsMaskedAllTheSame) {
  EXPECT_EQ(maskedTrace({"*URL: 'https://bob:p\x01\xffw@host/\x07'\n"}, {"https://bob:p\x01\xffw@host/\x07"}),
            "*URL: 'https://bob:******@host/\\x07'\n");
}

TEST(UrlPassword, IsFoundBetweenUserAndHost) {
  EXPECT_EQ(maskUrlPassword("https://bob:pw@host/"), "https://bob:******@host/");
  EXPECT_EQ(maskUrlPassword("bob:pw@host:3128"), "bob:******@host:3128");
  EXPECT_EQ(maskUrlPassword("http://bob:p@w:x@host:1/a@b:c@d"), "http://bob:******@host:1/a@b:c@d");
  EXPECT_EQ(maskUrlPassword("http://:pw@host"), "http://:******@host");
}

TEST(UrlPassword, IsNotSeenWhereThereIsNone) {
  for (const char* address :
       {"", ":", "@", ":@", "host:3128", "https://host/", "https://host:443/a:b@c", "https://bob@host:1/",
        "https://bob:@host/", "https://[fe80::1]:3128/", "://", "https://", "http://h?a:b@c", "http://h#a:b@c"}) {
    EXPECT_EQ(maskUrlPassword(address), address);
    EXPECT_EQ(findUrlPassword(address).length, 0U) << address;
  }
}

}  // namespace
