#include "feedreader/formats/rss.hpp"
namespace feedreader {
// RSS documents cannot be read yet: the reading comes with the RSS entries work.
Result<ParsedFeed> readRss(std::string_view) { return {{}, Error(ErrorKind::unreadable, "RSS reading not available")}; }
}
