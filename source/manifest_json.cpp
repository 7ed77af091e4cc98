// A module's manifest read in place: the JSON grammar and byte-by-byte reading of the library,
// without building the document, and the members the catalogue looks at.
#include "manifest_json.hpp"

#include <array>
#include <cstring>
#include <string_view>
#include <vector>

// The JSON library would build the whole document (tens of bytes of heap for every byte of a deeply
// nested one) and its lexer keeps, beside the text, every byte read since the last string or number
// and a string's decoded bytes, each grown by doubling: a manifest of one long name takes five times
// its size. This reader walks the text in place instead, with the library's grammar and its
// reading of every byte, so that it accepts the same texts and stops at the same byte.

namespace {

/* The smallest decimal that a correctly rounded conversion to double turns into infinity,
 * 2^1024 - 2^970 (halfway from the largest double to 2^1024, which rounds up), as 309 digits. */
constexpr char OverflowDigits[] =
    "17976931348623158079372897140530341507993413271003782693617377898044496829276475094664901797758720709633028641669"
    "28879109465555478519404026306574886715058206819089020007083836762738548458177115317644757302700698555713669596228"
    "42914819860834936475292719074168444365510704342711559699508093042880177904174497792";
constexpr long long OverflowExponent = sizeof OverflowDigits - 1;

bool isDigit(int c) { return c >= '0' && c <= '9'; }

bool isWhiteSpace(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

/* The bytes a string holds as they are: no quote, backslash, control character or part of UTF-8. */
constexpr std::array<bool, 256> Plain = [] {
    std::array<bool, 256> table{};
    for (int c = 0x20; c < 0x80; c++) table[c] = c != '"' && c != '\\';
    return table;
}();

int hexValue(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

/**
 * Whether the number @p s (of the JSON grammar, @p length bytes) is too large for a double: the
 * library converts one that is no 64-bit integer with strtod and refuses the infinity (a 64-bit
 * integer is far below it). Decided on the digits alone, as exactly as strtod rounds, since a
 * digit string can be as long as the manifest.
 */
bool overflowsDouble(const unsigned char* s, size_t length) {
    size_t i = s[0] == '-' ? 1 : 0;
    const size_t intBegin = i;
    while (i < length && isDigit(s[i])) i++;
    const size_t intEnd = i;
    size_t fracBegin = i, fracEnd = i;
    if (i < length && s[i] == '.') {
        fracBegin = ++i;
        while (i < length && isDigit(s[i])) i++;
        fracEnd = i;
    }
    long long exponent = 0;
    if (i < length && (s[i] == 'e' || s[i] == 'E')) {
        i++;
        const bool negative = s[i] == '-';
        if (s[i] == '+' || s[i] == '-') i++;
        // Saturated far beyond any digit count, so the sums below cannot overflow.
        for (; i < length; i++) exponent = exponent < 1000000000000LL ? exponent * 10 + (s[i] - '0') : exponent;
        if (negative) exponent = -exponent;
    }

    /* The value as 0.D × 10^E, D the digits from the first that is not zero. */
    size_t first = intBegin;
    while (first < intEnd && s[first] == '0') first++;
    long long decimalExponent = 0;
    if (first < intEnd) {
        decimalExponent = (long long)(intEnd - first);
    } else {
        first = fracBegin;
        while (first < fracEnd && s[first] == '0') first++;
        if (first == fracEnd) return false;  // zero
        decimalExponent = -(long long)(first - fracBegin);
    }
    decimalExponent += exponent;
    if (decimalExponent != OverflowExponent) return decimalExponent > OverflowExponent;

    /* As many digits as the limit's: compare them, the missing ones zeros. */
    size_t at = first;
    for (size_t d = 0; d < size_t(OverflowExponent); d++) {
        if (at == intEnd) at = fracBegin;
        const char digit = at < fracEnd ? char(s[at++]) : '0';
        if (digit != OverflowDigits[d]) return digit > OverflowDigits[d];
    }
    return true;  // equal to the limit, or above it by the digits that follow
}

/** Appends the UTF-8 bytes of @p codepoint through @p put. */
template <class Put>
void putUtf8(unsigned codepoint, Put&& put) {
    if (codepoint < 0x80) {
        put(char(codepoint));
    } else if (codepoint <= 0x7FF) {
        put(char(0xC0 | (codepoint >> 6)));
        put(char(0x80 | (codepoint & 0x3F)));
    } else if (codepoint <= 0xFFFF) {
        put(char(0xE0 | (codepoint >> 12)));
        put(char(0x80 | ((codepoint >> 6) & 0x3F)));
        put(char(0x80 | (codepoint & 0x3F)));
    } else {
        put(char(0xF0 | (codepoint >> 18)));
        put(char(0x80 | ((codepoint >> 12) & 0x3F)));
        put(char(0x80 | ((codepoint >> 6) & 0x3F)));
        put(char(0x80 | (codepoint & 0x3F)));
    }
}

unsigned hex4(const unsigned char* s) {
    return unsigned(hexValue(s[0]) << 12 | hexValue(s[1]) << 8 | hexValue(s[2]) << 4 | hexValue(s[3]));
}

/** Decodes the escaped string text [begin, end) of @p s, already read as valid, byte by byte through @p put. */
template <class Put>
void decodeString(const unsigned char* s, size_t begin, size_t end, Put&& put) {
    for (size_t i = begin; i < end;) {
        if (s[i] != '\\') {
            put(char(s[i++]));
            continue;
        }
        const unsigned char escape = s[i + 1];
        i += 2;
        switch (escape) {
            case 'b': put('\b'); break;
            case 'f': put('\f'); break;
            case 'n': put('\n'); break;
            case 'r': put('\r'); break;
            case 't': put('\t'); break;
            case 'u': {
                unsigned codepoint = hex4(s + i);
                i += 4;
                if (codepoint >= 0xD800 && codepoint <= 0xDBFF) {
                    // A high surrogate, followed by "\u" and its low one.
                    codepoint = (codepoint << 10) + hex4(s + i + 2) - 0x35FDC00;
                    i += 6;
                }
                putUtf8(codepoint, put);
                break;
            }
            default: put(char(escape)); break;  // '"', '\\' and '/' stand for themselves
        }
    }
}

/** The library's lexer and parser over the text in place, counting bytes as it counts them. */
class Reader {
public:
    explicit Reader(const std::string& text)
        : m_text(reinterpret_cast<const unsigned char*>(text.data())), m_size(text.size()) {}

    ManifestJson read();

private:
    enum class Token : u8 {
        BeginArray, EndArray, BeginObject, EndObject, NameSeparator, ValueSeparator,
        True, False, Null, String, Number, EndOfInput, Error,
    };
    static constexpr int Eof = -1;

    /* As the library's lexer reads: the position counts every read, the end of the text too, and
     * an unread byte is read again. */
    int get() {
        m_current = m_pos < m_size ? m_text[m_pos] : Eof;
        m_pos++;
        return m_current;
    }
    void unget() { m_pos--; }

    Token scan();
    bool skipByteOrderMark();
    /** After a byte of white space, the rest of its run. */
    void skipWhiteSpace();
    Token scanLiteral(const char* rest, Token token);
    Token scanString();
    bool inRange(int low, int high) { return get() >= low && m_current <= high; }
    int codepoint();
    Token scanNumber();

    static JsonType typeOf(Token token);
    /** The member the key just scanned names at the top level, or null. */
    ManifestMember* memberNamed(ManifestJson& json) const;
    ManifestJson failed() const {
        ManifestJson json;
        json.errorByte = m_pos;
        return json;
    }

    const unsigned char* m_text;
    size_t m_size;
    size_t m_pos = 0;
    int m_current = Eof;
    size_t m_tokenBegin = 0;  ///< a string's text after its quote, or a number's first byte
    size_t m_tokenEnd = 0;
};

bool Reader::skipByteOrderMark() {
    if (get() == 0xEF) return get() == 0xBB && get() == 0xBF;
    unget();
    return true;
}

void Reader::skipWhiteSpace() {
    // A run longer than one byte in one call: a manifest may be padded to its largest size. The
    // string's closing NUL, no white space, ends the run at the end of the text.
    if (m_pos < m_size && isWhiteSpace(m_text[m_pos])) {
        m_pos += std::strspn(reinterpret_cast<const char*>(m_text + m_pos), " \t\n\r");
    }
}

Reader::Token Reader::scan() {
    if (m_pos == 0 && !skipByteOrderMark()) return Token::Error;
    get();
    if (isWhiteSpace(m_current)) {
        skipWhiteSpace();
        get();
    }

    switch (m_current) {
        case '[': return Token::BeginArray;
        case ']': return Token::EndArray;
        case '{': return Token::BeginObject;
        case '}': return Token::EndObject;
        case ':': return Token::NameSeparator;
        case ',': return Token::ValueSeparator;
        case 't': return scanLiteral("rue", Token::True);
        case 'f': return scanLiteral("alse", Token::False);
        case 'n': return scanLiteral("ull", Token::Null);
        case '"': return scanString();
        case '-':
        case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': case '8': case '9':
            return scanNumber();
        // The library reads a NUL as the end of the text, as a C string's.
        case '\0':
        case Eof: return Token::EndOfInput;
        default: return Token::Error;
    }
}

Reader::Token Reader::scanLiteral(const char* rest, Token token) {
    for (; *rest != 0; rest++) {
        if (get() != *rest) return Token::Error;
    }
    return token;
}

int Reader::codepoint() {
    int value = 0;
    for (int i = 0; i < 4; i++) {
        const int digit = hexValue(get());
        if (digit < 0) return -1;
        value = value << 4 | digit;
    }
    return value;
}

Reader::Token Reader::scanString() {
    m_tokenBegin = m_pos;
    for (;;) {
        const int c = get();
        // Runs of plain characters, the bulk of any long string, in one step. The string's closing
        // NUL is no plain character, so a run stops at the end of the text.
        if (c != Eof && Plain[c]) {
            while (Plain[m_text[m_pos]]) m_pos++;
            continue;
        }
        switch (c) {
            case Eof: return Token::Error;  // no closing quote
            case '"': m_tokenEnd = m_pos - 1; return Token::String;
            case '\\':
                switch (get()) {
                    case '"': case '\\': case '/': case 'b': case 'f': case 'n': case 'r': case 't': break;
                    case 'u': {
                        const int first = codepoint();
                        if (first < 0) return Token::Error;
                        if (first >= 0xD800 && first <= 0xDBFF) {
                            if (get() != '\\' || get() != 'u') return Token::Error;
                            const int second = codepoint();
                            if (second < 0xDC00 || second > 0xDFFF) return Token::Error;
                        } else if (first >= 0xDC00 && first <= 0xDFFF) {
                            return Token::Error;
                        }
                        break;
                    }
                    default: return Token::Error;
                }
                break;
            default:
                /* UTF-8, well formed: no overlong forms, no surrogates, nothing past U+10FFFF. */
                if (c < 0x20) return Token::Error;  // a control character
                if (c >= 0xC2 && c <= 0xDF) {
                    if (!inRange(0x80, 0xBF)) return Token::Error;
                } else if (c == 0xE0) {
                    if (!inRange(0xA0, 0xBF) || !inRange(0x80, 0xBF)) return Token::Error;
                } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
                    if (!inRange(0x80, 0xBF) || !inRange(0x80, 0xBF)) return Token::Error;
                } else if (c == 0xED) {
                    if (!inRange(0x80, 0x9F) || !inRange(0x80, 0xBF)) return Token::Error;
                } else if (c == 0xF0) {
                    if (!inRange(0x90, 0xBF) || !inRange(0x80, 0xBF) || !inRange(0x80, 0xBF)) return Token::Error;
                } else if (c >= 0xF1 && c <= 0xF3) {
                    if (!inRange(0x80, 0xBF) || !inRange(0x80, 0xBF) || !inRange(0x80, 0xBF)) return Token::Error;
                } else if (c == 0xF4) {
                    if (!inRange(0x80, 0x8F) || !inRange(0x80, 0xBF) || !inRange(0x80, 0xBF)) return Token::Error;
                } else {
                    return Token::Error;  // 80..C1, F5..FF
                }
                break;
        }
    }
}

Reader::Token Reader::scanNumber() {
    m_tokenBegin = m_pos - 1;
    /* The grammar's states, as the library's scanner has them; it reads one byte past the end. */
    if (m_current == '-') {
        get();
        if (!isDigit(m_current)) return Token::Error;  // a digit after '-'
    }
    if (m_current != '0') {
        while (isDigit(get())) {
        }
    } else {
        get();
    }
    if (m_current == '.') {
        if (!isDigit(get())) return Token::Error;  // a digit after '.'
        while (isDigit(get())) {
        }
    }
    if (m_current == 'e' || m_current == 'E') {
        get();
        if (m_current == '+' || m_current == '-') get();
        if (!isDigit(m_current)) return Token::Error;  // a digit in the exponent
        while (isDigit(get())) {
        }
    }
    unget();
    m_tokenEnd = m_pos;
    return Token::Number;
}

JsonType Reader::typeOf(Token token) {
    switch (token) {
        case Token::BeginArray: return JsonType::Array;
        case Token::BeginObject: return JsonType::Object;
        case Token::True:
        case Token::False: return JsonType::Boolean;
        case Token::Null: return JsonType::Null;
        case Token::String: return JsonType::String;
        case Token::Number: return JsonType::Number;
        default: return JsonType::None;
    }
}

ManifestMember* Reader::memberNamed(ManifestJson& json) const {
    // Keys compare decoded, and as exactly as the library's map compares them: the longest is 15 bytes.
    char key[16];
    size_t length = 0;
    decodeString(m_text, m_tokenBegin, m_tokenEnd, [&](char c) {
        if (length < sizeof key) key[length] = c;
        length++;
    });
    const std::string_view name(key, length <= sizeof key ? length : 0);
    if (name == "tid") return &json.tid;
    if (name == "name") return &json.name;
    if (name == "requires_reboot") return &json.requiresReboot;
    return nullptr;
}

ManifestJson Reader::read() {
    ManifestJson json;
    // One bit for each open array (true) or object (false), the outermost first.
    std::vector<bool> states;
    ManifestMember* member = nullptr;  // the top-level member whose value comes next
    bool valueDone = false;

    Token token = scan();
    json.type = typeOf(token);
    for (;;) {
        if (!valueDone) {
            /* A value starts: the last occurrence of a member's key decides what it is. */
            if (member != nullptr) {
                *member = ManifestMember{typeOf(token), m_tokenBegin, m_tokenEnd, token == Token::True};
                member = nullptr;
            }
            switch (token) {
                case Token::BeginObject: {
                    const Token key = scan();
                    if (key == Token::EndObject) break;
                    if (key != Token::String) return failed();
                    if (states.empty()) member = memberNamed(json);
                    if (scan() != Token::NameSeparator) return failed();
                    states.push_back(false);
                    token = scan();
                    continue;
                }
                case Token::BeginArray:
                    token = scan();
                    if (token == Token::EndArray) break;
                    states.push_back(true);
                    continue;
                case Token::Number:
                    if (overflowsDouble(m_text + m_tokenBegin, m_tokenEnd - m_tokenBegin)) return failed();
                    break;
                case Token::True:
                case Token::False:
                case Token::Null:
                case Token::String: break;
                default: return failed();  // a lexing error, or a token where a value must be
            }
        }
        valueDone = false;

        /* After a value: the end of the document, the next element or member, or a close. */
        if (states.empty()) break;
        token = scan();
        if (states.back()) {
            if (token == Token::ValueSeparator) {
                token = scan();
                continue;
            }
            if (token != Token::EndArray) return failed();
        } else {
            if (token == Token::ValueSeparator) {
                if (scan() != Token::String) return failed();
                if (states.size() == 1) member = memberNamed(json);
                if (scan() != Token::NameSeparator) return failed();
                token = scan();
                continue;
            }
            if (token != Token::EndObject) return failed();
        }
        states.pop_back();
        valueDone = true;
    }

    if (scan() != Token::EndOfInput) return failed();
    json.valid = true;
    return json;
}

}  // namespace

const char* jsonTypeName(JsonType type) {
    switch (type) {
        case JsonType::None: return nullptr;
        case JsonType::Null: return "null";
        case JsonType::Boolean: return "boolean";
        case JsonType::Number: return "number";
        case JsonType::String: return "string";
        case JsonType::Array: return "array";
        case JsonType::Object: return "object";
    }
    return nullptr;
}

ManifestJson readManifestJson(const std::string& text) { return Reader(text).read(); }

std::string decodeJsonString(const std::string& text, const ManifestMember& member) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    // Without an escape, as most are, the string is its own bytes.
    const char* begin = text.data() + member.begin;
    if (std::memchr(begin, '\\', member.end - member.begin) == nullptr) return std::string(begin, member.end - member.begin);
    // Measured first, so that a long name takes its own size and no more.
    size_t length = 0;
    decodeString(s, member.begin, member.end, [&length](char) { length++; });
    std::string decoded;
    decoded.reserve(length);
    decodeString(s, member.begin, member.end, [&decoded](char c) { decoded += c; });
    return decoded;
}
