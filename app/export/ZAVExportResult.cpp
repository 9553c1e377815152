/*
 * Turns an export result into its message keys with one switch: GeneralError, or a value outside
 * the enum, leaves the switch and gets the general text, and two or more movies choose the second
 * success key.
 */
#include "ZAVExportResult.h"

namespace ZAVExportResults {

ZAVExportMessage messageFor(ZAVExportResult result, int movieCount) {
    switch (result) {
    case ZAVExportResult::Success:
        return {movieCount > 1 ? "SAVE_COMPLETE_TARGET_02" : "SAVE_COMPLETE_TARGET_01", "SAVE_COMPLETE", true};
    case ZAVExportResult::CannotWrite: return {"CONVERT_CANNOT_WRITE_ERR", "", false};
    case ZAVExportResult::DiskFull: return {"CONVERT_DISK_FULL_ERR", "", false};
    case ZAVExportResult::SourceLost: return {"SOME_MODULE_LOST_MSG", "", true};
    case ZAVExportResult::GeneralError: break;
    }
    return {"CONVERT_GENERAL_ERR", "", false};
}

}  // namespace ZAVExportResults
