#include "ZAVExportResult.h"

namespace ZAVExportResults {

ZAVExportResult fromCode(int code) {
    switch (code) {
    case 0: return ZAVExportResult::Success;
    case 3: return ZAVExportResult::CannotWrite;
    case 4: return ZAVExportResult::DiskFull;
    case 5: return ZAVExportResult::SourceLost;
    default: return ZAVExportResult::GeneralError;
    }
}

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

const char* messageKey(ZAVExportResult result) {
    switch (result) {
    case ZAVExportResult::Success: return "SAVE_COMPLETE";
    case ZAVExportResult::CannotWrite: return "CONVERT_CANNOT_WRITE_ERR";
    case ZAVExportResult::DiskFull: return "CONVERT_DISK_FULL_ERR";
    case ZAVExportResult::SourceLost: return "SOME_MODULE_LOST_MSG";
    case ZAVExportResult::GeneralError: break;
    }
    return "CONVERT_GENERAL_ERR";
}

}  // namespace ZAVExportResults
