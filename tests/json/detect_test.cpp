// Detection's test: does the text open with one complete, well-formed JSON object?

#include <gtest/gtest.h>

#include <string>

#include "feedreader/json/detect.hpp"

namespace {

using feedreader::json::isCompleteJsonObject;

std::string nestedArraysInObject(int arrays) {
    return "{\"a\":" + std::string(arrays, '[') + std::string(arrays, ']') + "}";
}

TEST(JsonObjectDetection, CompleteObjectAtTheStart) {
    struct Case {
        std::string text;
        bool complete;
    };
    const Case cases[] = {
        {"{}", true},
        {"{ \"version\": \"https://jsonfeed.org/version/1.1\", \"items\": [] }", true},
        // What follows the object is not examined.
        {"{} trailing text", true},
        {"{}}", true},
        {"{}\xEF\xBB\xBF", true},
        {std::string("{}\0garbage", 10), true},
        // Bytes from 0x20 up stand for themselves in strings, invalid UTF-8 included.
        {"{\"a\":\"\xFF\xC0\x80\"}", true},
        {"{\"a\":[1,-2.5e3,true,false,null,{\"b\":{}}]}", true},
        // Must open with the brace itself, and the object must be whole and well formed.
        {"", false},
        {" {}", false},
        {"[{}]", false},
        {"\"{}\"", false},
        {"{", false},
        {"{\"items\": [", false},
        {"{\"a\":1,}", false},
        {"{\"a\":tru}", false},
        {"{\"a\":01}", false},
        {"{\"a\":\"\x01\"}", false},
        {"{\"a\":\"\\q\"}", false},
        {"{'a':1}", false},
        {"{\"a\":1 \"b\":2}", false},
        {"{\"a\":[1}", false},
        // 9999 arrays inside the object make 10000 levels; one more is too deep.
        {nestedArraysInObject(9999), true},
        {nestedArraysInObject(10000), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 60));
        EXPECT_EQ(isCompleteJsonObject(c.text), c.complete);
    }
}

} // namespace
