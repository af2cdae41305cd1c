#include "feedreader/formats/atom.hpp"
namespace feedreader {
// Atom documents cannot be read yet: the reading comes with the Atom entries work.
Result<ParsedFeed> readAtom(std::string_view) { return {{}, Error(ErrorKind::unreadable, "Atom reading not available")}; }
}
