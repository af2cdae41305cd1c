// Real-world documents from the shared corpus, read at test time.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "feedreader/json/detect.hpp"
#include "feedreader/json/feed_list.hpp"
#include "feedreader/json/jsonfeed.hpp"

namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<fs::path> corpusFiles(const std::string& folder, const std::string& extension) {
    std::vector<fs::path> files;
    const fs::path dir = fs::path(PELMOR_CORPUS_DIR) / folder;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec))
        if (entry.is_regular_file() && (extension.empty() || entry.path().extension() == extension))
            files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Every reading over any text: it must end, without a crash, whatever it decides.
void readEveryWay(const std::string& text) {
    (void)feedreader::json::decodeFeedList(text);
    (void)feedreader::readJsonFeed(text);
    const size_t brace = text.find('{');
    if (brace != std::string::npos) (void)feedreader::json::isCompleteJsonObject(std::string_view(text).substr(brace));
}

// Valid JSON whose members break a JSON Feed kind, so the whole document is unreadable.
const std::set<std::string> breaksAKind = {
    "rsparser-rose.json", // "tags" holds a comma-separated text, not an array
};

TEST(JsonCorpus, WellFormedJsonFeedsRead) {
    const auto files = corpusFiles("jsonfeed", ".json");
    if (files.empty()) GTEST_SKIP() << "no JSON Feed documents under " << PELMOR_CORPUS_DIR;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string document = contents(file);
        EXPECT_TRUE(feedreader::json::isCompleteJsonObject(document));
        const auto result = feedreader::readJsonFeed(document);
        if (breaksAKind.count(file.filename().string())) {
            EXPECT_EQ(result.error.kind(), feedreader::ErrorKind::unreadable);
            continue;
        }
        EXPECT_FALSE(result.error) << result.error.text();
        EXPECT_FALSE(result.value.entries.empty());
        // A feed list it is not: the syntax passes, the object does not fit.
        EXPECT_EQ(feedreader::json::decodeFeedList(document).error.kind(), feedreader::ErrorKind::typeMismatch);
    }
}

TEST(JsonCorpus, CutDocumentsFailCleanly) {
    const auto files = corpusFiles("jsonfeed", ".json");
    if (files.empty()) GTEST_SKIP() << "no JSON Feed documents under " << PELMOR_CORPUS_DIR;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const std::string document = contents(file);
        // A document cut anywhere inside its object is never whole.
        const size_t last = document.find_last_of('}');
        for (size_t cut = 0; cut < last; cut += 1 + last / 97) {
            const std::string head = document.substr(0, cut);
            EXPECT_TRUE(feedreader::readJsonFeed(head).error);
            EXPECT_FALSE(feedreader::json::isCompleteJsonObject(head));
            EXPECT_TRUE(feedreader::json::decodeFeedList(head).error);
        }
    }
}

TEST(JsonCorpus, OddDocumentsEndWithoutCrashing) {
    const auto files = corpusFiles("odd", "");
    if (files.empty()) GTEST_SKIP() << "no odd documents under " << PELMOR_CORPUS_DIR;
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        readEveryWay(contents(file));
    }
    // The JSON Feed cut off mid-string is no complete object.
    const fs::path odd = fs::path(PELMOR_CORPUS_DIR) / "odd";
    if (fs::exists(odd / "rsparser-allthis-partial.json")) {
        EXPECT_FALSE(feedreader::json::isCompleteJsonObject(contents(odd / "rsparser-allthis-partial.json")));
    }
}

} // namespace
