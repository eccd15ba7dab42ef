/*
 * Parses JSON text by recursive descent in one forward pass: a cursor moves over the bytes, and a
 * reading step either leaves it just past what it read or returns false, which ends the whole
 * read. The contents of open containers gather in buffers kept per nesting depth and are then
 * moved into the finished value. With a tap, member names are matched against its path on the way
 * down, and the array at the end of that path is handed over element by element instead of being
 * stored. After a failure neither cursor nor depth is put back, so a reader object serves one
 * text.
 */
#include "Catalog/StrictJSONReader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "Core/Utf8.hpp"

namespace catalog::StrictJSONReader {

namespace {

// Holds pointers into the caller's text and a plain pointer to the tap, so both must outlive it.
class Reader {
public:
    Reader(std::string_view text, int maxDepth, ArrayTap* tap)
        : p_(text.data())
        , end_(text.data() + text.size())
        , maxDepth_(maxDepth)
        , tap_(tap)
    {
        // Without a tap path_ stays empty, and isOnPath is then false for every level. The span is
        // fetched once, so what it points at must stay valid for the whole read.
        if (tap_)
            path_ = tap_->path();
        // One frame a level, made once: the frames of outer levels stay put while inner ones grow.
        frames_.reserve(static_cast<std::size_t>(maxDepth) + 1);
    }

    // The text must be one value with nothing but white space around it: "{} 1" gives nothing
    // although its first value is well formed.
    std::optional<JSONValue> document()
    {
        JSONValue value;
        skipSpace();
        // Level 0 says that none of the path's names has been matched yet; offPath switches the
        // matching off for the whole tree.
        if (!readValue(value, tap_ ? 0 : offPath))
            return std::nullopt;
        skipSpace();
        if (p_ != end_)
            return std::nullopt;
        return value;
    }

private:
    // Contents of one open container. A level may serve an array now and an object later, so both
    // buffers must be left empty when a container closes.
    struct Frame {
        JSONValue::Array elements;
        std::vector<JSONObject::value_type> members;
    };

    bool atEnd() const { return p_ == end_; }
    // Must not be called at the end. The cast makes bytes above 0x7F compare as 128 to 255 where
    // char is signed.
    unsigned char peek() const { return static_cast<unsigned char>(*p_); }

    void skipSpace()
    {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t'))
            ++p_;
    }

    bool literal(std::string_view word)
    {
        // The length is tested first so that memcmp cannot run past the end. What follows the word
        // is not looked at: in "truex" the x is refused by the caller, which wants a comma, a
        // closing bracket or the end.
        if (static_cast<std::size_t>(end_ - p_) < word.size() || std::memcmp(p_, word.data(), word.size()) != 0)
            return false;
        p_ += word.size();
        return true;
    }

    // level: how many names of the tap's path lead to this value, or offPath.
    static constexpr int offPath = -1;

    // The first byte decides the kind of value, so callers skip white space before they call. On
    // false, out may hold a half-made result, which is dropped because the failure ends the read.
    bool readValue(JSONValue& out, int level = offPath)
    {
        if (atEnd())
            return false;
        switch (*p_) {
        case '{':
            return readObject(out, level);
        case '[':
            // The level is not passed on: the path consists of member names, so nothing inside an
            // ordinary array can lie on it.
            return readArray(out);
        case '"': {
            std::string text;
            if (!readString(text))
                return false;
            out = JSONValue(std::move(text));
            return true;
        }
        case 't':
            out = JSONValue(true);
            return literal("true");
        case 'f':
            out = JSONValue(false);
            return literal("false");
        case 'n':
            out = JSONValue();
            return literal("null");
        default:
            // Also receives bytes that can start no value, such as the "]" in "[1,]"; the number
            // reader refuses them.
            return readNumber(out);
        }
    }

    // Containers are made at their exact size from the level's frame, which is reused.
    template <typename T>
    static std::vector<T> takeExact(std::vector<T>& buffer)
    {
        // The range constructor knows the count and allocates once. clear() keeps the buffer's
        // capacity, so the next container at this depth can fill it without growing it again.
        std::vector<T> exact(std::make_move_iterator(buffer.begin()), std::make_move_iterator(buffer.end()));
        buffer.clear();
        return exact;
    }

    // The members in name order (stable, so of repeated names the last stays last), made at their
    // exact size: the object then finds them sorted and moves nothing.
    static std::vector<JSONObject::value_type> takeSorted(std::vector<JSONObject::value_type>& buffer)
    {
        constexpr std::size_t fewMembers = 32;
        const std::size_t n = buffer.size();
        // Larger objects are passed on in text order, since the insertion sort below takes
        // quadratic time.
        if (n > fewMembers)
            return takeExact(buffer);
        // Holds indexes into buffer, below 32, so a byte is enough. In round i only places 0 to i
        // - 1 are read, and those were written in earlier rounds.
        std::uint8_t order[fewMembers];
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t place = i;
            // The strict comparison keeps equal names in text order. For b, a, b the order becomes
            // 0, then 1 0, then 1 0 2: a, first b, second b.
            while (place > 0 && buffer[i].first < buffer[order[place - 1]].first) {
                order[place] = order[place - 1];
                --place;
            }
            order[place] = static_cast<std::uint8_t>(i);
        }
        std::vector<JSONObject::value_type> exact;
        exact.reserve(n);
        for (std::size_t i = 0; i < n; ++i)
            exact.push_back(std::move(buffer[order[i]]));
        buffer.clear();
        return exact;
    }

    // Opens a nesting level, or gives null at the limit. With maxDepth_ 2, "[[1]]" is read and
    // "[[[1]]]" is refused at its third bracket. A caller that succeeds must lower depth_ again.
    Frame* enter()
    {
        if (depth_ >= maxDepth_)
            return nullptr;
        // depth_ is below maxDepth_ here, so the vector ends with at most maxDepth_ frames, one
        // fewer than were reserved, and pointers held by outer calls stay valid.
        if (static_cast<std::size_t>(depth_) == frames_.size())
            frames_.emplace_back();
        return &frames_[static_cast<std::size_t>(depth_++)];
    }

    bool readObject(JSONValue& out, int level)
    {
        Frame* frame = enter();
        if (!frame)
            return false;
        if (!readMembers(*frame, level))
            return false;
        // Must come before takeSorted, which moves the names out of the frame. The tap hears of a
        // repeat when the object closes, which can be after it was given elements.
        if (isOnPath(level) && repeatsName(frame->members))
            tap_->repeatedName();
        out = JSONValue(JSONObject(takeSorted(frame->members)));
        --depth_;
        return true;
    }

    // An element of the tap's array that is an object: its members go to the tap from the frame.
    bool readTappedObject()
    {
        Frame* frame = enter();
        if (!frame)
            return false;
        // The tap's path ends at the array, so the members of its elements are read off the path.
        if (!readMembers(*frame, offPath))
            return false;
        tap_->elementMembers(frame->members);
        // The tap may have left members in place; without this the next element would start with
        // them.
        frame->members.clear();
        --depth_;
        return true;
    }

    // Tells whether an object at this level can hold the next name of the path. With two names,
    // levels 0 and 1 are on it; level 2 is the value the path leads to.
    bool isOnPath(int level) const { return level >= 0 && static_cast<std::size_t>(level) < path_.size(); }

    // The items of an object or an array, from its opening bracket at p_ to past `close`: each read
    // by readItem from its first byte, commas between them.
    template <typename ReadItem>
    bool readItems(char close, const ReadItem& readItem)
    {
        ++p_;
        skipSpace();
        // The closing bracket is accepted here only before the first item. After a comma control
        // goes to readItem, so "[1,]" fails.
        if (!atEnd() && *p_ == close) {
            ++p_;
            return true;
        }
        while (true) {
            if (!readItem())
                return false;
            skipSpace();
            if (atEnd())
                return false;
            if (*p_ == close) {
                ++p_;
                return true;
            }
            if (*p_ != ',')
                return false;
            ++p_;
            // The text may end here, so readItem has to check for the end itself.
            skipSpace();
        }
    }

    // An object's members, from its "{" at p_ to past its "}", into the frame in text order.
    bool readMembers(Frame& frame, int level)
    {
        const bool onPath = isOnPath(level);
        return readItems('}', [&] {
            if (atEnd() || *p_ != '"')
                return false;
            // The reference stays valid while the value is read: nested containers fill deeper
            // frames, and this vector grows only at the next member.
            auto& member = frame.members.emplace_back();
            if (!readString(member.first))
                return false;
            skipSpace();
            if (atEnd() || *p_ != ':')
                return false;
            ++p_;
            skipSpace();
            // For a path of "data" and "tracks", "data" in the top-level object gives 1 and
            // "tracks" inside it gives 2, the path's size. A name that does not match puts
            // everything beneath it off the path.
            const int childLevel =
                onPath && member.first == path_[static_cast<std::size_t>(level)] ? level + 1 : offPath;
            // Anything but an array at the end of the path is read into the tree as usual, and the
            // tap is not told of it. Without a tap childLevel is -1 and the size 0, so tap_ is not
            // touched.
            if (childLevel == static_cast<int>(path_.size()) && !atEnd() && *p_ == '[') {
                // Leaves out the last member, whose name is read but whose value is still to come.
                const std::span<const JSONObject::value_type> before(frame.members.data(), frame.members.size() - 1);
                return readTapped(member.second, before);
            }
            return readValue(member.second, childLevel);
        });
    }

    static bool repeatsName(const std::vector<JSONObject::value_type>& members)
    {
        // Sorting views brings equal names next to each other without copying their text or
        // disturbing the members' order.
        std::vector<std::string_view> names;
        names.reserve(members.size());
        for (const auto& member : members)
            names.push_back(member.first);
        std::sort(names.begin(), names.end());
        return std::adjacent_find(names.begin(), names.end()) != names.end();
    }

    // The tap's array: each element goes to the tap as soon as it is read; the tree keeps [].
    bool readTapped(JSONValue& out, std::span<const JSONObject::value_type> membersBefore)
    {
        // Entered for the depth count alone, so that a text meets the same limit with and without
        // a tap; the frame itself stays unused.
        if (!enter())
            return false;
        tap_->begin(membersBefore);
        JSONValue element;
        const bool read = readItems(']', [&] {
            if (!atEnd() && *p_ == '{')
                return readTappedObject();
            // Refills the same element in each round, which is why it may be moved from below.
            if (!readValue(element))
                return false;
            tap_->element(std::move(element));
            return true;
        });
        if (!read)
            return false;
        out = JSONValue(JSONValue::Array{});
        --depth_;
        return true;
    }

    bool readArray(JSONValue& out)
    {
        Frame* frame = enter();
        if (!frame)
            return false;
        const bool read = readItems(']', [&] {
            // The element is made in place and then filled. The reference from back() holds
            // because inner arrays collect in deeper frames.
            frame->elements.emplace_back();
            return readValue(frame->elements.back());
        });
        if (!read)
            return false;
        out = JSONValue(takeExact(frame->elements));
        --depth_;
        return true;
    }

    static bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

    // One well-formed UTF-8 sequence of two to four bytes (no overlong forms, no surrogates, at
    // most U+10FFFF), its first byte at p_; moves past it.
    bool skipMultibyte()
    {
        const unsigned char lead = peek();
        const std::size_t left = static_cast<std::size_t>(end_ - p_);
        auto at = [&](std::size_t i) { return static_cast<unsigned char>(p_[i]); };
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // The first byte sets the length, and for four leads a narrower range of the second. E0 80
        // 80 would be overlong, ED A0 80 a surrogate and F4 90 80 80 beyond U+10FFFF. C0, C1, F5
        // and above, and stray continuation bytes reach the last branch.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0)
                low = 0xA0;
            else if (lead == 0xED)
                high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0)
                low = 0x90;
            else if (lead == 0xF4)
                high = 0x8F;
        } else {
            return false;
        }
        // The length is compared first, so that at(1) and the loop below stay inside the text.
        if (left < length || at(1) < low || at(1) > high)
            return false;
        for (std::size_t i = 2; i < length; ++i)
            if (!isContinuation(at(i)))
                return false;
        p_ += length;
        return true;
    }

    // Reads exactly four hex digits of either case, shifting in four bits a digit: "00e9" goes 0,
    // 0, 0xE, 0xE9.
    bool hex4(std::uint32_t& out)
    {
        if (end_ - p_ < 4)
            return false;
        out = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = *p_++;
            out <<= 4;
            if (c >= '0' && c <= '9')
                out |= static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                out |= static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                out |= static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // Expects the cursor just past the backslash and appends the decoded character to out.
    bool escape(std::string& out)
    {
        if (atEnd())
            return false;
        const char c = *p_++;
        switch (c) {
        case '"':
        case '\\':
        case '/':
            out += c;
            return true;
        case 'b':
            out += '\b';
            return true;
        case 'f':
            out += '\f';
            return true;
        case 'n':
            out += '\n';
            return true;
        case 'r':
            out += '\r';
            return true;
        case 't':
            out += '\t';
            return true;
        case 'u': {
            std::uint32_t unit = 0;
            if (!hex4(unit))
                return false;
            if (unit >= 0xDC00 && unit <= 0xDFFF)
                return false;
            if (unit >= 0xD800 && unit <= 0xDBFF) {
                std::uint32_t second = 0;
                if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u')
                    return false;
                p_ += 2;
                if (!hex4(second) || second < 0xDC00 || second > 0xDFFF)
                    return false;
                // For D83D DE00: 0x3D shifted by ten is 0xF400, plus 0x200 is 0xF600, plus 0x10000
                // is U+1F600.
                unit = 0x10000 + ((unit - 0xD800) << 10) + (second - 0xDC00);
            }
            core::Utf8::append(out, unit);
            return true;
        }
        default:
            return false;
        }
    }

    // A string from its opening quote at p_; plain runs are copied whole.
    bool readString(std::string& out)
    {
        ++p_;
        // Start of the bytes not yet copied. They are appended at an escape or at the closing
        // quote, so a string without escapes takes one append. Nothing clears out first; callers
        // pass a new string.
        const char* run = p_;
        while (true) {
            if (atEnd())
                return false;
            const unsigned char c = peek();
            if (c == '"') {
                out.append(run, p_);
                ++p_;
                return true;
            }
            if (c == '\\') {
                out.append(run, p_);
                ++p_;
                if (!escape(out))
                    return false;
                run = p_;
            } else if (c < 0x20) {
                // Control characters must be written as escapes, so a raw line break or tab inside
                // a string is refused.
                return false;
            } else if (c < 0x80) {
                ++p_;
            } else if (!skipMultibyte()) {
                return false;
            }
        }
    }

    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Integers are read as integers first, as nlohmann's reader does, so "-0" is 0 and a
    // large integer rounds once; everything else through from_chars, which rounds as strtod.
    bool readNumber(JSONValue& out)
    {
        // The grammar is checked by hand before any conversion, because from_chars for doubles
        // also takes forms that JSON forbids, such as "1.", ".5" and "inf".
        const char* start = p_;
        if (!atEnd() && *p_ == '-')
            ++p_;
        if (atEnd())
            return false;
        // A zero must stand alone before the fraction: "0.5" passes, "01" and "-01" do not.
        if (*p_ == '0') {
            ++p_;
            if (!atEnd() && isDigit(*p_))
                return false;
        } else if (isDigit(*p_)) {
            while (!atEnd() && isDigit(*p_))
                ++p_;
        } else {
            return false;
        }
        bool integral = true;
        if (!atEnd() && *p_ == '.') {
            integral = false;
            ++p_;
            if (atEnd() || !isDigit(*p_))
                return false;
            while (!atEnd() && isDigit(*p_))
                ++p_;
        }
        if (!atEnd() && (*p_ == 'e' || *p_ == 'E')) {
            integral = false;
            ++p_;
            if (!atEnd() && (*p_ == '+' || *p_ == '-'))
                ++p_;
            if (atEnd() || !isDigit(*p_))
                return false;
            while (!atEnd() && isDigit(*p_))
                ++p_;
        }
        if (integral) {
            std::int64_t signedValue = 0;
            if (std::from_chars(start, p_, signedValue).ec == std::errc()) {
                out = JSONValue(static_cast<double>(signedValue));
                return true;
            }
            std::uint64_t unsignedValue = 0;
            // Covers integers from 2^63 to 2^64 - 1. Larger ones, and negative ones below the
            // signed range, fall through to the double conversion.
            if (*start != '-' && std::from_chars(start, p_, unsignedValue).ec == std::errc()) {
                out = JSONValue(static_cast<double>(unsignedValue));
                return true;
            }
        }
        double value = 0;
        const auto [end, error] = std::from_chars(start, p_, value);
        // Refuses numbers beyond the range of a double, such as 1e400, instead of storing an
        // infinity.
        if (error != std::errc() || end != p_ || !std::isfinite(value))
            return false;
        out = JSONValue(value);
        return true;
    }

    const char* p_;
    const char* end_;
    int maxDepth_;
    // The number of containers now open, which is also the index of the frame the next one will
    // use.
    int depth_ = 0;
    std::vector<Frame> frames_;
    ArrayTap* tap_;
    std::span<const std::string_view> path_;
};

} // namespace

void ArrayTap::elementMembers(std::span<JSONObject::value_type> members)
{
    // The members are moved in text order into a vector of their own; the caller's span is left
    // with moved-from entries.
    element(JSONValue(JSONObject(std::vector<JSONObject::value_type>(std::make_move_iterator(members.begin()),
                                                                     std::make_move_iterator(members.end())))));
}

std::optional<JSONValue> read(std::string_view text, int maxDepth)
{
    return Reader(text, maxDepth, nullptr).document();
}

std::optional<JSONValue> read(std::string_view text, int maxDepth, ArrayTap& tap)
{
    // When this gives nothing, the tap may already have been sent the start and some elements,
    // which the caller must then discard.
    return Reader(text, maxDepth, &tap).document();
}

} // namespace catalog::StrictJSONReader
