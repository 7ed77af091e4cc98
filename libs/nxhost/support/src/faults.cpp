/*
 * Turns the text of a fault rule into a FaultRule and keeps the table that service calls are
 * checked against. Parsing touches no table, so a rule takes effect only once it is passed to add.
 * The mutex guards the rules and their call counters, while m_count repeats the table's size so
 * that a check with no rules returns without locking.
 */
#include "nxhost/faults.hpp"

#include <fnmatch.h>
#include <strings.h>

#include <utility>

#include "nxhost/numbers.hpp"
#include "nxhost/operations.hpp"

namespace nxhost {

namespace {

/** Why @p op names no operation: the one it misspells in case, if any, and every one there is. */
std::string unknownOperation(const std::string& op, const AddedOperations* added) {
    std::string why = "unknown operation '" + op + "'";
    auto hint = [&](std::string_view known) {
        // The lengths must agree, or a longer known name that merely begins with the text would
        // match too. 'fsfileread' gets the hint 'fsFileRead'.
        if (known.size() == op.size() && strncasecmp(known.data(), op.data(), op.size()) == 0)
            why += " (names keep their case: " + std::string(known) + ")";
    };
    for (std::string_view known : knownOperations()) hint(known);
    if (added != nullptr) {
        for (const AddedOperation& known : added->operations) hint(known.name);
    }
    why += "; the operations:";
    for (std::string_view known : knownOperations()) why += " " + std::string(known);
    if (added != nullptr) {
        why += "; " + std::string(added->heading) + ":";
        for (const AddedOperation& known : added->operations) why += " " + std::string(known.name);
    }
    return why;
}

}  // namespace

std::optional<FaultRule> parseFaultRule(std::string_view text, std::string* error, const AddedOperations* added) {
    FaultRule rule;
    bool resultGiven = false;
    bool patternGiven = false;
    auto fail = [&](std::string why) -> std::optional<FaultRule> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };

    /* Result: a number, or a read cut short. */
    if (auto eq = text.rfind('='); eq != std::string_view::npos) {
        resultGiven = true;
        const std::string_view result = text.substr(eq + 1);
        constexpr std::string_view Short = "short";
        if (result.substr(0, Short.size()) == Short) {
            const std::string_view bytes = result.substr(Short.size());
            rule.shortRead = true;
            if (!bytes.empty()) {
                u64 value = 0;
                // OneByteShort is refused as a number because it already stands for plain 'short';
                // 'short:0' is valid and delivers nothing.
                if (bytes[0] != ':' || !parseNumber(bytes.substr(1), &value) || value == OneByteShort)
                    return fail("a short read is 'short' or 'short:N', N the bytes it delivers at most");
                rule.shortReadBytes = value;
            }
        } else {
            u64 value = 0;
            // Zero is refused because check reads a result of 0 as no rule having hit yet.
            if (!parseNumber(result, &value) || value == 0 || value > UINT32_MAX)
                return fail("the result after '=' must be a non-zero 32-bit number, 'short' or 'short:N'");
            rule.result = Result(value);
        }
        text = text.substr(0, eq);
    }
    /* Occurrence. */
    if (auto at = text.rfind('@'); at != std::string_view::npos) {
        std::string_view n = text.substr(at + 1);
        if (!n.empty() && n.back() == '+') {
            rule.andAfter = true;
            n.remove_suffix(1);
        }
        u64 value = 0;
        // Zero is refused because in a FaultRule it means every call, which the text says by
        // leaving '@' out.
        if (!parseNumber(n, &value) || value == 0 || value > UINT32_MAX)
            return fail("the occurrence after '@' must be a number from 1");
        rule.occurrence = u32(value);
        text = text.substr(0, at);
    }
    /* Operation and path. */
    if (auto colon = text.find(':'); colon != std::string_view::npos) {
        rule.pathPattern = std::string(text.substr(colon + 1));
        // Kept apart from pathPattern so that 'OP:' with an empty pattern is still refused for an
        // added operation.
        patternGiven = true;
        text = text.substr(0, colon);
    }
    if (text.empty()) return fail("the operation name is missing");
    rule.op = std::string(text);
    const AddedOperation* addedOp = added != nullptr ? added->find(rule.op) : nullptr;
    if (addedOp == nullptr && !isKnownOperation(rule.op)) return fail(unknownOperation(rule.op, added));
    if (rule.shortRead && rule.op != "fsFileRead") return fail("only fsFileRead can be cut short");
    if (addedOp != nullptr) {
        if (patternGiven) return fail("a rule for " + rule.op + " takes no ':PATTERN': the call has no path to match");
        if (!resultGiven) rule.result = addedOp->result;
    }
    return rule;
}

void Faults::add(FaultRule rule) {
    std::lock_guard lk(m_mutex);
    m_rules.push_back(Entry{std::move(rule), 0});
    // Stored while the lock is held, so the count any() reads follows the table's changes in
    // order.
    m_count.store(m_rules.size(), std::memory_order_release);
}

void Faults::clear() {
    std::lock_guard lk(m_mutex);
    m_rules.clear();
    m_count.store(0, std::memory_order_release);
}

bool Faults::matches(const std::string& pattern, const std::string& path) {
    return fnmatch(pattern.c_str(), path.c_str(), 0) == 0;
}

}  // namespace nxhost
