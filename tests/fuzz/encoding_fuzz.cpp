// Every decoder of the Encoding Standard on any bytes, and label lookup on any text.

#include <string>

#include "feedreader/text/encoding.hpp"
#include "fuzz_support.hpp"

namespace text = feedreader::text;

namespace {

// One label of each of the standard's encodings.
constexpr std::string_view labels[] = {
    "utf-8", "ibm866", "iso-8859-2", "iso-8859-3", "iso-8859-4", "iso-8859-5", "iso-8859-6",
    "iso-8859-7", "iso-8859-8", "iso-8859-8-i", "iso-8859-10", "iso-8859-13", "iso-8859-14",
    "iso-8859-15", "iso-8859-16", "koi8-r", "koi8-u", "macintosh", "windows-874", "windows-1250",
    "windows-1251", "windows-1252", "windows-1253", "windows-1254", "windows-1255", "windows-1256",
    "windows-1257", "windows-1258", "x-mac-cyrillic", "gbk", "gb18030", "big5", "euc-jp",
    "iso-2022-jp", "shift_jis", "euc-kr", "iso-2022-kr", "utf-16be", "utf-16le", "x-user-defined",
};

std::string asciiUpper(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes = fuzz::asText(data, size);
    for (std::string_view label : labels) {
        const text::Encoding* encoding = text::findEncoding(label);
        FUZZ_CHECK(encoding != nullptr);
        const std::string out = text::decodeToUtf8(encoding, bytes);
        FUZZ_CHECK(text::isValidUtf8(out));
        // No decoder writes more than one character of three bytes for each byte it reads
        // (a cut sequence at the end gives one more U+FFFD at most).
        FUZZ_CHECK(out.size() <= 3 * bytes.size() + 3);
        if (bytes.empty()) FUZZ_CHECK(out.empty());
    }
    // UTF-8 that is already well-formed passes the UTF-8 decoder unchanged.
    if (text::isValidUtf8(bytes)) FUZZ_CHECK(text::decodeToUtf8(text::utf8Encoding(), bytes) == bytes);

    // Labels are matched without regard to ASCII case.
    const text::Encoding* found = text::findEncoding(bytes);
    FUZZ_CHECK(text::findEncoding(asciiUpper(bytes)) == found);
    if (found) FUZZ_CHECK(!text::name(found).empty());
    return 0;
}
