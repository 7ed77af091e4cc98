#pragma once

#include <string>

#include "velkorhost/catalogue_report.hpp"

namespace velkorhost {

/** A skipped entry's reason as a stable word for scripts: "no-manifest", "not-json"... */
const char* skipReasonCode(const SkippedEntry& entry);

/** The reason in plain words, naming what it found: the byte, the key, the size, the result. */
std::string describeSkip(const SkippedEntry& entry);

/** Why the scan stopped short, in plain words; empty when it completed. */
std::string describeScanStop(const ScanOutcome& outcome);

/** The platform operation behind a failed step, for a reason or a stop that has one; else null. */
const char* failedOperation(const SkippedEntry& entry);
const char* failedOperation(const ScanOutcome& outcome);

/** What an entry the card cannot show is, as a stable word for scripts: "link-out-of-card", "named-pipe"... */
const char* unreachableKindCode(const nxhost::UnreachableEntry& entry);

/** A result code as the trace writes it. */
std::string formatResult(Result result);

}  // namespace velkorhost
