/*
 * Case mapping, normalisation and caseless comparison of UTF-8 text, done by ICU. The two case
 * functions pass an ICU mapper to one shared helper and the two normalising ones pass a normalizer
 * getter to another, so buffers and errors are handled once for each kind. Those four return the
 * input unchanged when ICU fails, so a caller gets no error signal. The comparison goes through
 * UTF-16 instead.
 */
#include "Core/UnicodeText.hpp"

#include <memory>

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/ucasemap.h>
#include <unicode/unistr.h>

namespace core::UnicodeText {

namespace {

struct CaseMapCloser {
    void operator()(UCaseMap* map) const { ucasemap_close(map); }
};

UCaseMap* rootCaseMap()
{
    // A case map is not to be shared between threads.
    thread_local std::unique_ptr<UCaseMap, CaseMapCloser> map = [] {
        UErrorCode status = U_ZERO_ERROR;
        return std::unique_ptr<UCaseMap, CaseMapCloser>(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
    }();
    return map.get();
}

using Mapper = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t, UErrorCode*);

std::string map(std::string_view utf8, Mapper mapper)
{
    UCaseMap* caseMap = rootCaseMap();
    // The size limit keeps both lengths cast to int32_t below in range, with headroom for text
    // that grows.
    if (utf8.empty() || !caseMap || utf8.size() > INT32_MAX / 4)
        return std::string(utf8);
    // Case mapping may grow a text (ß to SS); ask for the size when the first guess is short.
    std::string out(utf8.size() + 16, '\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = mapper(caseMap, out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                            static_cast<int32_t>(utf8.size()), &status);
    // On overflow ICU still returns the full length needed, so the second call has enough room.
    // The status is reset first because ICU functions do nothing when handed a failure code.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<std::size_t>(length), '\0');
        status = U_ZERO_ERROR;
        length = mapper(caseMap, out.data(), static_cast<int32_t>(out.size()), utf8.data(),
                        static_cast<int32_t>(utf8.size()), &status);
    }
    if (U_FAILURE(status))
        return std::string(utf8);
    // Cuts the zero padding: "abc" gets a 19-byte buffer and a length of 3.
    out.resize(static_cast<std::size_t>(length));
    return out;
}

bool isAscii(std::string_view text)
{
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
    }
    return true;
}

std::string normalized(std::string_view text, const icu::Normalizer2* (*instance)(UErrorCode&))
{
    // ASCII text is the same in NFC and NFD, so it skips ICU.
    if (isAscii(text) || text.size() > INT32_MAX)
        return std::string(text);
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* normalizer = instance(status);
    if (U_FAILURE(status) || !normalizer)
        return std::string(text);
    std::string out;
    icu::StringByteSink<std::string> sink(&out);
    normalizer->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<int32_t>(text.size())), sink, nullptr,
                              status);
    if (U_FAILURE(status))
        return std::string(text);
    return out;
}

} // namespace

std::string lower(std::string_view utf8)
{
    return map(utf8, &ucasemap_utf8ToLower);
}

std::string upper(std::string_view utf8)
{
    return map(utf8, &ucasemap_utf8ToUpper);
}

std::string nfc(std::string_view utf8)
{
    return normalized(utf8, &icu::Normalizer2::getNFCInstance);
}

std::string nfd(std::string_view utf8)
{
    return normalized(utf8, &icu::Normalizer2::getNFDInstance);
}

bool equalIgnoringCase(std::string_view a, std::string_view b)
{
    const auto unicode = [](std::string_view text) {
        return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    };
    // Folding can change lengths: "ß" folds to "ss" and so equals "SS".
    return unicode(a).caseCompare(unicode(b), U_FOLD_CASE_DEFAULT) == 0;
}

} // namespace core::UnicodeText
