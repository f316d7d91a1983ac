// The arguments of a run, with their passwords out of the process list.
#pragma once

#include <vector>

#include "base/include/shredder.h"

// Takes every word of argv that holds a password, or may be one, into locked memory, and overwrites the password where
// it stood: for everybody who lists processes it is gone when the constructor returns. Nothing is waited for, and no
// word is judged: whether "-p" may stand where it stands is decided later, by the parser, with the same words as ever.
//   -p PASSWORD, -pPASSWORD, -VpPASSWORD, --password PASSWORD, --password=PASSWORD and its abbreviations, behind any
//   command and without one; [SCHEME://]USER:PASSWORD@HOST in any word, where asterisks take its place.
// A word behind "-p" goes also where "-p" is itself the argument of another option.
//
// getopt prints a long option that the command does not have with its value; the parser gets "******" in place of a
// password there.
//
// Throws std::bad_alloc; nothing is then overwritten. One thread.
class PrivateArguments {
 public:
  PrivateArguments(int argc, char** argv);
  PrivateArguments(const PrivateArguments&) = delete;
  PrivateArguments& operator=(const PrivateArguments&) = delete;

  // argc words and a null pointer, writable, valid as long as this object: what the parser reads.
  char** get() { return m_words.data(); }

 private:
  using Copy = std::vector<char, lumo::MlockAlloc<char>>;
  std::vector<Copy> m_copies;
  std::vector<char*> m_words;
};
