#pragma once

#include <switch/types.h>

#include <span>
#include <string_view>

namespace nxhost {

/** The operations that fault rules can make fail, by their names, sorted. */
std::span<const std::string_view> knownOperations();

/** Whether @p op is one of them, in the same case. */
bool isKnownOperation(std::string_view op);

/** An operation a layer above the stand-in answers that a rule may name too (a system call). */
struct AddedOperation {
    std::string_view name;
    Result result;  ///< what a rule that gives no result fails it with
};

/**
 * Operations a layer above adds to those a rule may name, sorted by name, for the runs that have
 * them; the usage error lists them under @c heading. They have no path: a rule takes no PATTERN.
 */
struct AddedOperations {
    std::string_view heading;
    std::span<const AddedOperation> operations;

    /** The one named @p name, in the same case, or nullptr. */
    const AddedOperation* find(std::string_view name) const;
};

}  // namespace nxhost
