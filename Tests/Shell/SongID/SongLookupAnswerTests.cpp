/*
 * Runs a table of HTTP statuses and JSON bodies through classify() and compares the recognition
 * each one gives.
 */
#include <gtest/gtest.h>

#include <string>

#include "Shell/SongID/SongLookupAnswer.hpp"

using shell::SongRecognition;
namespace Answer = shell::SongLookupAnswer;

// Members of the wrong type once threw out of the reader.
TEST(SongLookupAnswer, WrongTypesAndDeepNestingAreFailuresNotExceptions)
{
    struct Case {
        int status;
        std::string body;
        SongRecognition expected;
    };
    // Only the integer 4 as error code means unavailable; "4" and 4.5 stay plain HTTP failures. In
    // the mixed results, the 7 and the recording titled 3 are skipped, and "T" matches without an
    // artist because neither list entry has a usable name.
    const Case cases[] = {
        {200, R"({"status":7})", SongRecognition::failed("unreadable lookup answer")},
        {400, R"({"status":"error","error":{"code":"4"}})", SongRecognition::failed("HTTP 400")},
        {400, R"({"status":"error","error":{"code":4.5}})", SongRecognition::failed("HTTP 400")},
        {400, R"({"status":"error","error":{"code":4}})",
         SongRecognition::unavailable("AcoustID isn't enabled for this app (HTTP 400)")},
        {200, R"({"status":"ok","results":{"recordings":1}})", SongRecognition::failed("unreadable lookup answer")},
        {200, R"({"status":"ok","results":[7,{"recordings":[{"title":3},{"title":"T","artists":[1,{"name":2}]}]}]})",
         SongRecognition::match({"T"})},
        {200, std::string(100000, '['), SongRecognition::failed("unreadable lookup answer")},
    };
    // The body is cut to 80 characters in the message, since one row has 100000.
    for (const auto& c : cases)
        EXPECT_EQ(Answer::classify(c.status, c.body), c.expected) << c.body.substr(0, 80);
}
