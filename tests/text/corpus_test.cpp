// The decoders over real feed documents from the shared corpus.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "feedreader/text/encoding.hpp"
#include "feedreader/text/utf8.hpp"

namespace feedreader::text {
namespace {

namespace fs = std::filesystem;

// The path is fixed when the tests are built; SetUp skips them where it is not a directory.
const fs::path corpus = PELMOR_CORPUS_DIR;

// Looks at the folder itself, not at folders below it. With the error code passed in, a folder
// that cannot be opened gives an empty list instead of an exception.
std::vector<fs::path> documentsIn(const char* folder) {
    std::vector<fs::path> paths;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(corpus / folder, ec))
        if (entry.is_regular_file()) paths.push_back(entry.path());
    // Directory order is unspecified, so sorting keeps the order of failures the same from run to
    // run.
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Binary mode keeps line ends and other bytes as they are on disk. A file that cannot be opened
// reads as empty.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// The encoding label of an XML declaration written in ASCII, or "".
std::string declaredLabel(std::string_view doc) {
    const size_t end = doc.find("?>");
    if (!doc.starts_with("<?xml") || end == std::string_view::npos) return "";
    // Cutting at the end of the declaration keeps an "encoding=" in the document's body from being
    // found.
    const std::string_view decl = doc.substr(0, end);
    const size_t at = decl.find("encoding=");
    // "encoding=" is 9 characters long, so the quote stands at at + 9 and the label begins at at +
    // 10. This check makes sure the quote exists before it is read.
    if (at == std::string_view::npos || at + 10 > decl.size()) return "";
    const char quote = decl[at + 9];
    // The label ends at the same kind of quote that opened it: encoding='gbk' gives gbk.
    const size_t close = decl.find(quote, at + 10);
    return close == std::string_view::npos ? "" : std::string(decl.substr(at + 10, close - at - 10));
}

class CorpusTest : public testing::Test {
protected:
    // A skip here keeps the test body from running at all.
    void SetUp() override {
        if (!fs::is_directory(corpus)) GTEST_SKIP() << "no feed corpus at " << corpus;
    }
};

// These folders hold UTF-8 documents only, which must pass unchanged.
TEST_F(CorpusTest, Utf8DocumentsAreValidAndPassUnchanged) {
    // Counts the documents checked, because the loops would also pass over empty or missing
    // folders.
    size_t seen = 0;
    for (const char* folder : {"rss", "rdf", "atom", "jsonfeed"}) {
        for (const fs::path& path : documentsIn(folder)) {
            SCOPED_TRACE(path.filename().string());
            const std::string doc = readFile(path);
            EXPECT_TRUE(isValidUtf8(doc));
            EXPECT_EQ(toValidUtf8(doc), doc);
            EXPECT_EQ(decodeToUtf8(utf8Encoding(), doc), doc);
            ++seen;
        }
    }
    EXPECT_GT(seen, 0u);
}

// Documents in legacy encodings that declare them correctly decode without a single
// replacement character.
TEST_F(CorpusTest, DeclaredLegacyEncodingsDecodeCleanly) {
    size_t seen = 0;
    for (const fs::path& path : documentsIn("odd")) {
        const std::string doc = readFile(path);
        const Encoding* e = findEncoding(declaredLabel(doc));
        // A declaration that could be read as ASCII bytes cannot belong to a UTF-16 document, so
        // such a label is wrong and is left out, along with unknown labels and UTF-8.
        if (!e || e == utf8Encoding() || name(e).starts_with("UTF-16")) continue;
        SCOPED_TRACE(path.filename().string() + " as " + std::string(name(e)));
        const std::string text = decodeToUtf8(e, doc);
        EXPECT_TRUE(isValidUtf8(text));
        // These bytes are U+FFFD in UTF-8.
        EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos);
        ++seen;
    }
    EXPECT_GT(seen, 0u);
}

// Whatever the bytes, every decoder gives well-formed UTF-8.
TEST_F(CorpusTest, EveryDecoderGivesValidUtf8ForAnyDocument) {
    // Every document is decoded with every encoding listed, whatever it was written in, so the
    // decoders meet plenty of ill-formed input. Only the validity of the result is checked, not
    // its text.
    std::vector<const Encoding*> encodings;
    for (const char* label : {"utf-8", "ibm866", "iso-8859-2", "iso-8859-8-i", "koi8-u", "macintosh",
                              "windows-874", "windows-1252", "x-mac-cyrillic", "gbk", "gb18030", "big5",
                              "euc-jp", "iso-2022-jp", "shift_jis", "euc-kr", "replacement", "utf-16be",
                              "utf-16le", "x-user-defined"})
        encodings.push_back(findEncoding(label));
    for (const fs::path& path : documentsIn("odd")) {
        const std::string doc = readFile(path);
        for (const Encoding* e : encodings) {
            SCOPED_TRACE(path.filename().string() + " as " + std::string(name(e)));
            EXPECT_TRUE(isValidUtf8(decodeToUtf8(e, doc)));
        }
    }
}

} // namespace
} // namespace feedreader::text
