/*
 * Reads JSON text into shared values, edits them by building new ones, and prints them on one line
 * or indented. The parser is a recursive descent with one read position: value() picks a reader by
 * the first byte, and array() and object() call value() again one level deeper. A fault is
 * recorded by fail() and travels up as false until document() returns it. A value's kind decides
 * which type its payload is cast to, so the two have to be set together. The printers recurse
 * through the same accessors and append to one string.
 */
#include "Catalog/Curation/OrderedJSON.hpp"

#include "Catalog/Curation/TextOrder.hpp"
#include "Core/Utf8.hpp"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>
#include <unordered_set>
#include <utility>

namespace curation {

namespace {

using Elements = std::vector<OrderedJSON>;
using Members = std::vector<OrderedJSON::Member>;

// JSON allows just these four; std::isspace would also let through vertical tab and form feed.
bool isJSONWhitespace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Bounds the run of bytes that number() cuts out. The order of the bytes does not matter here,
// since matchesNumberGrammar judges the whole run afterwards.
bool isNumberByte(char c)
{
    return isDigit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool matchesNumberGrammar(std::string_view text)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && text[i] == '-')
        ++i;
    if (i >= n)
        return false;
    // A leading zero ends the integer part, so "01" stops at the 1 and fails the final test that
    // the whole text was used.
    if (text[i] == '0') {
        ++i;
    } else if (text[i] >= '1' && text[i] <= '9') {
        while (i < n && isDigit(text[i]))
            ++i;
    } else {
        return false;
    }
    if (i < n && text[i] == '.') {
        ++i;
        const std::size_t start = i;
        while (i < n && isDigit(text[i]))
            ++i;
        // At least one digit has to follow the point: "1." is rejected.
        if (i == start)
            return false;
    }
    if (i < n && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < n && (text[i] == '+' || text[i] == '-'))
            ++i;
        const std::size_t start = i;
        while (i < n && isDigit(text[i]))
            ++i;
        // The exponent needs a digit too, so "1e" and "1e+" are rejected.
        if (i == start)
            return false;
    }
    return i == n;
}

// Where a number beyond the double range lies: true for a magnitude too large, false for one too
// small. Only asked after from_chars reported the text out of range.
bool overflowsDouble(std::string_view text)
{
    // Works out the power of ten of the leading digit and looks at its sign. "1e400" has one
    // integer digit, 1 + 400 = 401, so it is too large; "0.001e-400" has two zeros after the
    // point, -2 - 400 = -402, so it is too small. Text that is out of range lies far from 1 on
    // either side, so the sign is enough.
    std::size_t i = text.starts_with('-') || text.starts_with('+') ? 1 : 0;
    long long position = 0; // decimal exponent of the first non-zero digit, plus one
    bool seenNonZero = false;
    bool afterPoint = false;
    long long integerDigits = 0;
    long long leadingFractionZeros = 0;
    for (; i < text.size() && (isDigit(text[i]) || text[i] == '.'); ++i) {
        if (text[i] == '.') {
            afterPoint = true;
            continue;
        }
        if (!afterPoint) {
            // Zeros before the first non-zero integer digit add nothing to the magnitude and are
            // not counted.
            if (seenNonZero || text[i] != '0')
                ++integerDigits;
        } else if (!seenNonZero && text[i] == '0') {
            ++leadingFractionZeros;
        }
        if (text[i] != '0')
            seenNonZero = true;
    }
    position = integerDigits > 0 ? integerDigits : -leadingFractionZeros;
    long long exponent = 0;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        const bool negative = i < text.size() && text[i] == '-';
        if (i < text.size() && (text[i] == '-' || text[i] == '+'))
            ++i;
        for (; i < text.size() && isDigit(text[i]); ++i) {
            // Stops taking digits once the exponent reaches a thousand million, so a very long
            // exponent cannot overflow the integer; by then the sign of the sum is settled for any
            // text of ordinary length.
            if (exponent < 1'000'000'000LL)
                exponent = exponent * 10 + (text[i] - '0');
        }
        if (negative)
            exponent = -exponent;
    }
    return position + exponent > 0;
}

// Has to cope with arbitrary text, because OrderedJSON::number() stores what it is given
// unchecked. Text that came from the parser already fits the number grammar.
double doubleFromText(std::string_view text)
{
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    // from_chars also reads "inf" and "nan", which are not numbers of this format.
    for (char c : text) {
        if (!isDigit(c) && c != '-' && c != '+' && c != '.' && c != 'e' && c != 'E')
            return nan;
    }
    std::string_view digits = text;
    // from_chars does not accept a leading plus sign, so one is dropped first; a second one makes
    // the text NaN.
    if (digits.starts_with('+'))
        digits.remove_prefix(1);
    if (digits.empty() || digits.starts_with('+'))
        return nan;
    double value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Tests the end before the error code: "1.5e" reads as 1.5 without an error but leaves the "e"
    // over, and so gives NaN. For a number out of range from_chars still moves past the whole
    // text, so such numbers get through to the next test.
    if (end != digits.data() + digits.size())
        return nan;
    // from_chars leaves value untouched here and does not say which end of the range was passed,
    // so both the sign and the direction are taken from the text.
    if (error == std::errc::result_out_of_range) {
        const bool negative = digits.starts_with('-');
        if (overflowsDouble(digits))
            return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
        return negative ? -0.0 : 0.0;
    }
    if (error != std::errc())
        return nan;
    return value;
}

} // namespace

std::string OrderedJSON::ParseError::description() const
{
    return fmt::format("JSON error at byte {}: {}", offset, message);
}

// Keys match by canonical equivalence, values by OrderedJSON's own comparison.
bool OrderedJSON::Member::operator==(const Member& other) const
{
    return TextOrder::equal(key, other.key) && value == other.value;
}

// ---------------------------------------------------------------------------------------------
// Parser

class OrderedJSON::Parser {
public:
    // Keeps a view of the input, which has to outlive the parser. The parser serves one document:
    // its position and error are not reset.
    explicit Parser(std::string_view input)
        : in_(input)
    {
    }

    std::expected<OrderedJSON, ParseError> document()
    {
        skipWhitespace();
        OrderedJSON root;
        if (!value(0, root))
            return std::unexpected(std::move(error_));
        // A reader stops right after its own value, so this is where leftovers are caught: "truex"
        // reads as true and then fails at byte 4.
        skipWhitespace();
        if (pos_ < in_.size()) {
            fail(pos_, "trailing characters");
            return std::unexpected(std::move(error_));
        }
        return root;
    }

private:
    // Returns false so that a reader can record a fault and leave in one statement. Callers pass a
    // false result straight up without calling fail() again, which keeps the first fault as the
    // reported one.
    bool fail(std::size_t offset, std::string message)
    {
        error_ = ParseError{static_cast<std::int64_t>(offset), std::move(message)};
        return false;
    }

    bool atEnd() const { return pos_ >= in_.size(); }

    void skipWhitespace()
    {
        while (pos_ < in_.size() && isJSONWhitespace(in_[pos_]))
            ++pos_;
    }

    // Expects whitespace to be skipped already, and leaves the position just after the value. The
    // output is assigned on success alone.
    bool value(int depth, OrderedJSON& out)
    {
        // The root is at depth 0, so depths 0 to 63 are accepted. Scalars count as well: 64 nested
        // arrays pass if the innermost is empty, but an element inside it would be at depth 64 and
        // fails. The limit also bounds the recursion of the parser.
        if (depth >= maxDepth)
            return fail(pos_, "nested too deeply");
        if (atEnd())
            return fail(in_.size(), "unexpected end");
        switch (in_[pos_]) {
        case '"': {
            std::string text;
            if (!string(text))
                return false;
            out = OrderedJSON::string(std::move(text));
            return true;
        }
        case '[':
            return array(depth, out);
        case '{':
            return object(depth, out);
        case 't':
            if (!literal("true"))
                return false;
            out = OrderedJSON::boolean(true);
            return true;
        case 'f':
            if (!literal("false"))
                return false;
            out = OrderedJSON::boolean(false);
            return true;
        case 'n':
            if (!literal("null"))
                return false;
            out = OrderedJSON();
            return true;
        // Any other byte ends up here, including a stray bracket: in "[1,]" the "]" gives an empty
        // number run and so "invalid value" at byte 3. That is how a trailing comma in an array is
        // refused.
        default: {
            std::string text;
            if (!number(text))
                return false;
            out = OrderedJSON::number(std::move(text));
            return true;
        }
        }
    }

    bool literal(std::string_view word)
    {
        // substr shortens the view at the end of the input, so a cut-off "tru" compares unequal
        // and nothing is read past the end.
        if (in_.substr(pos_, word.size()) != word)
            return fail(pos_, "invalid literal");
        pos_ += word.size();
        return true;
    }

    bool number(std::string& text)
    {
        const std::size_t start = pos_;
        std::size_t end = start;
        while (end < in_.size() && isNumberByte(in_[end]))
            ++end;
        // Takes the longest run of number bytes and judges it as a whole, so "01" or "1-2" is
        // reported at its first byte rather than as a valid number with something left over.
        const std::string_view run = in_.substr(start, end - start);
        if (!matchesNumberGrammar(run))
            return fail(start, "invalid value");
        pos_ = end;
        text.assign(run);
        return true;
    }

    // Reads exactly four hex digits, in either case. The position moves on only when all four are
    // good, and a fault is reported at the first of them.
    bool hex4(std::uint32_t& value)
    {
        const std::size_t start = pos_;
        // The subtraction is unsigned and relies on the position never passing the end of the
        // input.
        if (in_.size() - pos_ < 4)
            return fail(start, "invalid \\u escape");
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const char c = in_[pos_ + i];
            std::uint32_t digit = 0;
            if (c >= '0' && c <= '9')
                digit = static_cast<std::uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                digit = static_cast<std::uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                digit = static_cast<std::uint32_t>(c - 'A' + 10);
            else
                return fail(start, "invalid \\u escape");
            v = v * 16 + digit;
        }
        pos_ += 4;
        value = v;
        return true;
    }

    // At the "u" of an escape, its backslash just before.
    bool unicodeEscape(std::string& text)
    {
        ++pos_;
        std::uint32_t value = 0;
        if (!hex4(value))
            return false;
        // A low surrogate is valid only as the second half of a pair. The offset reported is the
        // one just after its four digits, since hex4() has moved on.
        if (value >= 0xDC00 && value <= 0xDFFF)
            return fail(pos_, "invalid \\u escape");
        if (value >= 0xD800 && value <= 0xDBFF) {
            // A high surrogate alone is no character and has no UTF-8 form, so the second escape
            // has to follow at once.
            if (in_.size() - pos_ < 2 || in_[pos_] != '\\' || in_[pos_ + 1] != 'u')
                return fail(pos_, "unpaired surrogate");
            pos_ += 2;
            std::uint32_t low = 0;
            if (!hex4(low))
                return false;
            if (low < 0xDC00 || low > 0xDFFF)
                return fail(pos_, "unpaired surrogate");
            // Each half carries ten bits. For D83D and DE00: 0x3D * 0x400 = 0xF400, plus 0x200,
            // plus 0x10000 gives 0x1F600. The largest pair gives 0x10FFFF, the top of the Unicode
            // range.
            value = (value - 0xD800) * 0x400 + (low - 0xDC00) + 0x10000;
        }
        core::Utf8::append(text, static_cast<char32_t>(value));
        return true;
    }

    // Raw bytes are checked once per run, at the escape or the quote that ends it.
    bool flushRun(std::string& text, std::size_t runStart, std::size_t errorOffset)
    {
        // A run ends at a quote or a backslash. Both are ASCII and never occur inside a multi-byte
        // UTF-8 sequence, so checking run by run cannot split a good character. The error offset
        // is the caller's and marks the end of the run, not the bad byte.
        const std::string_view run = in_.substr(runStart, pos_ - runStart);
        if (run.empty())
            return true;
        if (!core::Utf8::isValid(run))
            return fail(errorOffset, "invalid UTF-8");
        text.append(run);
        return true;
    }

    // Starts on the opening quote and leaves the position after the closing one. Plain bytes are
    // only stepped over; they are copied in runs, with decoded escapes appended in between, so
    // runStart has to be moved past each escape.
    bool string(std::string& text)
    {
        ++pos_;
        std::size_t runStart = pos_;
        while (true) {
            if (atEnd())
                return fail(in_.size(), "unterminated string");
            // Unsigned, so that bytes from 0x80 up do not turn negative and fall under the control
            // character test below.
            const auto c = static_cast<unsigned char>(in_[pos_]);
            if (c == '"') {
                if (!flushRun(text, runStart, pos_ + 1))
                    return false;
                ++pos_;
                return true;
            }
            if (c == '\\') {
                if (!flushRun(text, runStart, pos_))
                    return false;
                // The escape letter has to exist before it is read; a backslash as the last byte
                // is an unexpected end.
                if (pos_ + 1 >= in_.size())
                    return fail(in_.size(), "unexpected end");
                ++pos_;
                switch (in_[pos_]) {
                case '"':
                case '/':
                case '\\':
                    text += in_[pos_];
                    break;
                case 'b':
                    text += '\b';
                    break;
                case 'f':
                    text += '\f';
                    break;
                case 'n':
                    text += '\n';
                    break;
                case 'r':
                    text += '\r';
                    break;
                case 't':
                    text += '\t';
                    break;
                case 'u':
                    if (!unicodeEscape(text))
                        return false;
                    // unicodeEscape() has already moved past its digits, so this case skips the
                    // shared step below, which would swallow the byte after the escape.
                    runStart = pos_;
                    continue;
                default:
                    return fail(pos_ + 1, "invalid escape");
                }
                ++pos_;
                runStart = pos_;
                continue;
            }
            // Raw controls have to be written as escapes. 0x7F is not among them and passes.
            if (c < 0x20)
                return fail(pos_, "control character in string");
            ++pos_;
        }
    }

    // Items of the containers being read gather here, one list per depth, and move into a vector
    // of the exact size when the container ends.
    template <typename T>
    static std::vector<T>& scratchAt(std::vector<std::vector<T>>& lists, int depth)
    {
        // Growing the outer vector invalidates references to the lists inside it, so callers fetch
        // their list again after reading a nested value instead of holding on to the reference.
        if (lists.size() <= static_cast<std::size_t>(depth))
            lists.resize(static_cast<std::size_t>(depth) + 1);
        return lists[static_cast<std::size_t>(depth)];
    }

    template <typename T>
    static std::shared_ptr<const void> takeScratch(std::vector<T>& scratch, std::size_t from)
    {
        // The vector is created under its real type and then held as a pointer to const void;
        // shared_ptr keeps the matching deleter, so the items are still destroyed properly.
        auto items = std::make_shared<std::vector<T>>();
        items->reserve(scratch.size() - from);
        items->insert(items->end(), std::make_move_iterator(scratch.begin() + static_cast<std::ptrdiff_t>(from)),
                      std::make_move_iterator(scratch.end()));
        // Erasing keeps the list's capacity, so the next container at this depth can fill it
        // without allocating again.
        scratch.erase(scratch.begin() + static_cast<std::ptrdiff_t>(from), scratch.end());
        return items;
    }

    bool array(int depth, OrderedJSON& out)
    {
        ++pos_;
        skipWhitespace();
        OrderedJSON result;
        result.kind_ = Kind::array;
        // An empty array is settled first, because the loop below demands a value right away. It
        // still gets a payload, since comparison and conversion dereference the list.
        if (!atEnd() && in_[pos_] == ']') {
            ++pos_;
            result.payload_ = std::make_shared<const Elements>();
            out = std::move(result);
            return true;
        }
        // Remembers where this array's elements begin as an index, which stays good when the list
        // reallocates.
        const std::size_t from = scratchAt(elementLists_, depth).size();
        while (true) {
            skipWhitespace();
            OrderedJSON element;
            if (!value(depth + 1, element))
                return false;
            // value() may have grown the lists of deeper levels; this level's list stays put.
            scratchAt(elementLists_, depth).push_back(std::move(element));
            skipWhitespace();
            if (atEnd())
                return fail(in_.size(), "unexpected end");
            const char c = in_[pos_];
            if (c == ',') {
                // After a comma the loop goes back to reading a value, so a closing bracket is not
                // accepted there.
                ++pos_;
                continue;
            }
            if (c == ']') {
                ++pos_;
                break;
            }
            return fail(pos_, "expected ',' or ']'");
        }
        result.payload_ = takeScratch(scratchAt(elementLists_, depth), from);
        out = std::move(result);
        return true;
    }

    // Whether the key repeats one of the object's members so far (scratch list from `from`), by
    // canonical form. Small objects are scanned; past a few members a set of canonical keys takes
    // over, so the test stays linear overall.
    bool isRepeatedKey(const std::string& key, int depth, std::size_t from, std::unordered_set<std::string>& large)
    {
        // The list exists already, because object() calls scratchAt() for this depth before its
        // first key.
        const Members& members = memberLists_[static_cast<std::size_t>(depth)];
        // The count leaves out the key being tested. Up to 16 earlier members are scanned; with
        // 17, at the eighteenth key, the set takes over.
        if (large.empty() && members.size() - from <= 16) {
            for (std::size_t i = from; i < members.size(); ++i) {
                if (TextOrder::equal(members[i].key, key))
                    return true;
            }
            return false;
        }
        // Filled once from the members so far. From then on the set is not empty, and each new key
        // enters it through the insert below.
        if (large.empty()) {
            for (std::size_t i = from; i < members.size(); ++i)
                large.insert(TextOrder::canonical(members[i].key));
        }
        // The insert both tests and records the key, so this has to be called once per key; a
        // second call for the same key would report a repeat.
        return !large.insert(TextOrder::canonical(key)).second;
    }

    bool object(int depth, OrderedJSON& out)
    {
        ++pos_;
        skipWhitespace();
        OrderedJSON result;
        result.kind_ = Kind::object;
        if (!atEnd() && in_[pos_] == '}') {
            ++pos_;
            result.payload_ = std::make_shared<const Members>();
            out = std::move(result);
            return true;
        }
        // Local to this call, so a nested object with the same keys does not clash with its
        // parent.
        std::unordered_set<std::string> largeObjectKeys;
        const std::size_t from = scratchAt(memberLists_, depth).size();
        while (true) {
            // Also refuses a trailing comma: in {"a":1,} the "}" stands where a key has to begin.
            if (atEnd() || in_[pos_] != '"')
                return fail(pos_, "expected a key");
            std::string key;
            if (!string(key))
                return false;
            // Tested before the value is read, so a repeat is reported just after the closing
            // quote of the second key.
            if (isRepeatedKey(key, depth, from, largeObjectKeys))
                return fail(pos_, "duplicate key \"" + key + "\"");
            skipWhitespace();
            if (atEnd() || in_[pos_] != ':')
                return fail(pos_, "expected ':'");
            ++pos_;
            skipWhitespace();
            OrderedJSON memberValue;
            if (!value(depth + 1, memberValue))
                return false;
            scratchAt(memberLists_, depth).emplace_back(std::move(key), std::move(memberValue));
            skipWhitespace();
            if (atEnd())
                return fail(in_.size(), "unexpected end");
            const char c = in_[pos_];
            if (c == ',') {
                ++pos_;
                // The loop tests for a quote at once, so whitespace after the comma has to go
                // here, as it did before the first key.
                skipWhitespace();
                continue;
            }
            if (c == '}') {
                ++pos_;
                break;
            }
            return fail(pos_, "expected ',' or '}'");
        }
        result.payload_ = takeScratch(scratchAt(memberLists_, depth), from);
        out = std::move(result);
        return true;
    }

    std::string_view in_;
    // Next unread byte; it stays at or below the input size, which the unsigned subtractions and
    // substr calls depend on.
    std::size_t pos_ = 0;
    ParseError error_;
    // Indexed by depth. After a failed parse these may still hold items, which go away with the
    // parser.
    std::vector<Elements> elementLists_;
    std::vector<Members> memberLists_;
};

// A new parser for each call, so parses share no state. The result owns its strings, and the input
// may go away once this returns.
std::expected<OrderedJSON, OrderedJSON::ParseError> OrderedJSON::parse(std::string_view input)
{
    return Parser(input).document();
}

// ---------------------------------------------------------------------------------------------
// Construction and access

OrderedJSON OrderedJSON::boolean(bool value)
{
    OrderedJSON json;
    json.kind_ = Kind::boolean;
    json.bool_ = value;
    return json;
}

OrderedJSON OrderedJSON::number(std::string text)
{
    OrderedJSON json;
    json.kind_ = Kind::number;
    json.payload_ = std::make_shared<const std::string>(std::move(text));
    return json;
}

OrderedJSON OrderedJSON::string(std::string text)
{
    OrderedJSON json;
    json.kind_ = Kind::string;
    json.payload_ = std::make_shared<const std::string>(std::move(text));
    return json;
}

OrderedJSON OrderedJSON::array(std::vector<OrderedJSON> elements)
{
    OrderedJSON json;
    json.kind_ = Kind::array;
    json.payload_ = std::make_shared<const Elements>(std::move(elements));
    return json;
}

OrderedJSON OrderedJSON::object(std::vector<Member> members)
{
    OrderedJSON json;
    json.kind_ = Kind::object;
    json.payload_ = std::make_shared<const Members>(std::move(members));
    return json;
}

// The kind test is what makes the cast valid: the payload has lost its type, and this kind is set
// together with a Members payload.
const std::vector<OrderedJSON::Member>* OrderedJSON::members() const
{
    return kind_ == Kind::object ? static_cast<const Members*>(payload_.get()) : nullptr;
}

const std::vector<OrderedJSON>* OrderedJSON::elements() const
{
    return kind_ == Kind::array ? static_cast<const Elements*>(payload_.get()) : nullptr;
}

// Numbers hold a std::string as well, so it is the kind, not the payload type, that keeps the two
// apart.
const std::string* OrderedJSON::stringValue() const
{
    return kind_ == Kind::string ? static_cast<const std::string*>(payload_.get()) : nullptr;
}

const std::string* OrderedJSON::numberText() const
{
    return kind_ == Kind::number ? static_cast<const std::string*>(payload_.get()) : nullptr;
}

std::optional<bool> OrderedJSON::boolValue() const
{
    if (kind_ != Kind::boolean)
        return std::nullopt;
    return bool_;
}

// Scans from the front, so a lookup costs time linear in the members. A missing key gives a null
// pointer, while a key whose value is JSON null gives a pointer to that value.
const OrderedJSON* OrderedJSON::operator[](std::string_view key) const
{
    const Members* list = members();
    if (!list)
        return nullptr;
    for (const auto& member : *list) {
        if (TextOrder::equal(member.key, key))
            return &member.value;
    }
    return nullptr;
}

std::vector<std::string> OrderedJSON::keys() const
{
    std::vector<std::string> result;
    if (const Members* list = members()) {
        result.reserve(list->size());
        for (const auto& member : *list)
            result.push_back(member.key);
    }
    return result;
}

std::optional<std::int64_t> OrderedJSON::intLiteral() const
{
    const std::string* text = numberText();
    if (!text)
        return std::nullopt;
    std::string_view digits = *text;
    const bool negative = digits.starts_with('-');
    if (negative)
        digits.remove_prefix(1);
    // Sixteen digits reach at most 9,999,999,999,999,999, well inside 64 bits, so neither the loop
    // nor the negation can overflow. The empty test comes first because digits[0] is read next; it
    // also refuses a lone "-".
    if (digits.empty() || digits.size() > 16 || (digits[0] == '0' && digits.size() > 1))
        return std::nullopt;
    std::int64_t value = 0;
    for (char c : digits) {
        // Turns away "1.0" and "1e3", even though their values are whole.
        if (!isDigit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return negative ? -value : value;
}

catalog::JSONValue OrderedJSON::jsonValue() const
{
    switch (kind_) {
    case Kind::boolean:
        return catalog::JSONValue(bool_);
    case Kind::number:
        return catalog::JSONValue(doubleFromText(*numberText()));
    case Kind::string:
        return catalog::JSONValue(*stringValue());
    case Kind::array: {
        catalog::JSONValue::Array converted;
        converted.reserve(elements()->size());
        for (const auto& element : *elements())
            converted.push_back(element.jsonValue());
        return catalog::JSONValue(std::move(converted));
    }
    case Kind::object: {
        std::vector<catalog::JSONObject::value_type> converted;
        converted.reserve(members()->size());
        // Parsed objects have no repeated keys, but object() accepts them. The set holds canonical
        // forms, so two spellings of one key count as a repeat, while the output keeps the first
        // spelling.
        std::unordered_set<std::string> seen;
        for (const auto& member : *members()) {
            if (seen.insert(TextOrder::canonical(member.key)).second)
                converted.emplace_back(member.key, member.value.jsonValue());
        }
        return catalog::JSONValue(catalog::JSONObject(std::move(converted)));
    }
    case Kind::null:
        break;
    }
    return catalog::JSONValue();
}

OrderedJSON OrderedJSON::setting(std::string_view key, OrderedJSON value) const
{
    const Members* list = members();
    if (!list)
        return *this;
    // Copies the member list and its keys, but the values still share their payloads with this
    // object, so nested content is not duplicated.
    Members copy = *list;
    bool replaced = false;
    for (auto& member : copy) {
        // The member keeps its place and its own spelling of the key. Stopping at the first match
        // leaves later repeats as they were, and value is moved from just once.
        if (TextOrder::equal(member.key, key)) {
            member.value = std::move(value);
            replaced = true;
            break;
        }
    }
    if (!replaced)
        copy.emplace_back(std::string(key), std::move(value));
    return object(std::move(copy));
}

OrderedJSON OrderedJSON::removing(std::string_view key) const
{
    const Members* list = members();
    if (!list)
        return *this;
    Members kept;
    kept.reserve(list->size());
    for (const auto& member : *list) {
        if (!TextOrder::equal(member.key, key))
            kept.push_back(member);
    }
    // Builds a new object even when no key matched; it still compares equal to this one.
    return object(std::move(kept));
}

bool OrderedJSON::operator==(const OrderedJSON& other) const
{
    if (kind_ != other.kind_)
        return false;
    // Copies share a payload, which settles equality without walking the content. Null and boolean
    // values have no payload, so their pointers are equal too, and booleans have to be told apart
    // by bool_.
    if (payload_ == other.payload_)
        return kind_ != Kind::boolean || bool_ == other.bool_;
    switch (kind_) {
    case Kind::boolean:
        return bool_ == other.bool_;
    case Kind::number:
        // Compares the text, not the amount: "1.0" differs from "1", and "1e2" from "100".
        return *numberText() == *other.numberText();
    case Kind::string:
        return TextOrder::equal(*stringValue(), *other.stringValue());
    case Kind::array:
        return *elements() == *other.elements();
    case Kind::object:
        // Compares members in order, so the same members in another order make a different object.
        return *members() == *other.members();
    case Kind::null:
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Printing

void OrderedJSON::writeQuoted(std::string& out, std::string_view text)
{
    static constexpr char hexDigits[] = "0123456789abcdef";
    out += '"';
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Unsigned, so that the bytes of multi-byte characters count as 0x80 and up and pass
        // through unescaped.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\')
            continue;
        // Writes the plain bytes gathered since the last escape before the escape itself, then
        // starts the next run after the escaped byte.
        out.append(text.substr(runStart, i - runStart));
        runStart = i + 1;
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += "\\u00";
            out += hexDigits[c >> 4];
            out += hexDigits[c & 0xF];
        }
    }
    // The rest after the last escape; empty if the text ended with one.
    out.append(text.substr(runStart));
    out += '"';
}

std::string OrderedJSON::quote(std::string_view text)
{
    std::string out;
    // Room for the text and its two quotes; escapes make the string grow further.
    out.reserve(text.size() + 2);
    writeQuoted(out, text);
    return out;
}

void OrderedJSON::writeScalar(std::string& out) const
{
    switch (kind_) {
    case Kind::boolean:
        out += bool_ ? "true" : "false";
        break;
    case Kind::number:
        out += *numberText();
        break;
    case Kind::string:
        writeQuoted(out, *stringValue());
        break;
    case Kind::null:
    case Kind::array:
    case Kind::object:
        out += "null";
        break;
    }
}

// Appends without clearing the string, which lets the recursion share one buffer.
void OrderedJSON::writeCompact(std::string& out) const
{
    if (const Elements* list = elements()) {
        out += '[';
        for (std::size_t i = 0; i < list->size(); ++i) {
            if (i)
                out += ", ";
            (*list)[i].writeCompact(out);
        }
        out += ']';
    } else if (const Members* list = members()) {
        out += '{';
        for (std::size_t i = 0; i < list->size(); ++i) {
            if (i)
                out += ", ";
            writeQuoted(out, (*list)[i].key);
            out += ": ";
            (*list)[i].value.writeCompact(out);
        }
        out += '}';
    } else {
        writeScalar(out);
    }
}

// Writes no indent before its first character, because the caller has already placed it after an
// indent or a key. For [1] at level 0 the lines are "[", "  1" and "]"; inner lines sit one level
// deeper and the closing bracket returns to the level given.
void OrderedJSON::writePretty(std::string& out, int level) const
{
    const auto indent = [&out](int of) { out.append(static_cast<std::size_t>(2 * of), ' '); };
    if (const Elements* list = elements()) {
        // Without this an empty array would spread over two lines.
        if (list->empty()) {
            out += "[]";
            return;
        }
        out += "[\n";
        for (std::size_t i = 0; i < list->size(); ++i) {
            indent(level + 1);
            (*list)[i].writePretty(out, level + 1);
            out += i + 1 < list->size() ? ",\n" : "\n";
        }
        indent(level);
        out += ']';
    } else if (const Members* list = members()) {
        if (list->empty()) {
            out += "{}";
            return;
        }
        out += "{\n";
        for (std::size_t i = 0; i < list->size(); ++i) {
            indent(level + 1);
            writeQuoted(out, (*list)[i].key);
            out += ": ";
            (*list)[i].value.writePretty(out, level + 1);
            out += i + 1 < list->size() ? ",\n" : "\n";
        }
        indent(level);
        out += '}';
    } else {
        writeScalar(out);
    }
}

std::string OrderedJSON::compact() const
{
    std::string out;
    writeCompact(out);
    return out;
}

std::string OrderedJSON::pretty(int level) const
{
    std::string out;
    // A negative level counts as 0; cast to an unsigned size in the indent, it would ask for a
    // huge run of spaces.
    writePretty(out, level < 0 ? 0 : level);
    return out;
}

} // namespace curation
