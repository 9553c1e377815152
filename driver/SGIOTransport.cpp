/*
 * Carries each task to the device as one SG_IO request and turns the kernel's answer back into the
 * task's response, status, byte count and sense data. The descriptor is stored in fd_ only after
 * the opened node has been checked, so a non-negative fd_ means a verified device held by this
 * object. A task is marked as a delivery failure first and that is overwritten as more is learned,
 * so a failing step can simply return. Tasks need a successful open before them.
 */
#include "SGIOTransport.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "IOMemoryDescriptor.h"
#include "SCSITask.h"

namespace {

constexpr unsigned kScsiGenericMajor = 21;
// Host and driver codes of the kernel's SCSI midlayer.
constexpr unsigned short kDidNoConnect = 0x01;
constexpr unsigned short kDidTimeOut = 0x03;
constexpr unsigned short kDriverTimeout = 0x06;

}  // namespace

SGIOTransport::SGIOTransport(std::string devicePath, std::string deviceNumber)
    : devicePath_(std::move(devicePath)), deviceNumber_(std::move(deviceNumber)) {}

SGIOTransport::~SGIOTransport() { close(); }

bool SGIOTransport::open() {
    // A second open would overwrite fd_ and leak the descriptor that holds the device.
    if (fd_ >= 0) {
        lastError_ = "already open";
        return false;
    }
    // O_NONBLOCK makes a held device fail at once with EBUSY instead of waiting; SG_IO itself still blocks.
    int fd = ::open(devicePath_.c_str(), O_RDWR | O_EXCL | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    // A symbolic link as the last path component also ends here, because of O_NOFOLLOW.
    if (fd < 0) {
        lastError_ = std::strerror(errno);
        return false;
    }
    struct stat st {};
    std::string actual;
    if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode))
        actual = std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
    int version = 0;
    // The checks use the opened descriptor, not the path, so they describe the node that will get
    // the commands. actual stays empty when fstat fails or the node is no character device. Major
    // 21 and minor 3 must equal a deviceNumber_ of "21:3", and only then is the version asked for;
    // sg_io_hdr_t needs version 30000 or later.
    if (actual.empty() || major(st.st_rdev) != kScsiGenericMajor || actual != deviceNumber_ ||
        ioctl(fd, SG_GET_VERSION_NUM, &version) < 0 || version < 30000) {
        ::close(fd);
        lastError_ = "not the SCSI generic device " + deviceNumber_;
        return false;
    }
    fd_ = fd;
    lastError_.clear();
    return true;
}

void SGIOTransport::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void SGIOTransport::execute(SCSITask& task) {
    task.SetRealizedDataTransferCount(0);
    task.SetAutoSenseData(nullptr, 0);
    task.SetServiceResponse(kSCSIServiceResponse_SERVICE_DELIVERY_OR_TARGET_FAILURE);
    task.SetTaskStatus(kSCSITaskStatus_DeliveryFailure);
    if (fd_ < 0) return;

    IOMemoryDescriptor* buffer = task.GetDataBuffer();
    SCSIDataTransferDirection direction = task.GetDataTransferDirection();
    std::size_t count = buffer ? static_cast<std::size_t>(task.GetRequestedDataTransferCount()) : 0;
    if (direction == kSCSIDataTransfer_NoDataTransfer) count = 0;

    // A private buffer: the sg driver copies its whole buffer back whatever the device sent, so only the
    // bytes the device really sent may reach the caller's memory.
    std::vector<std::uint8_t> data;
    try {
        data.assign(count, 0);
    } catch (const std::bad_alloc&) {
        return;
    }
    // A short read shrinks data, and with it the length announced in dxfer_len.
    if (direction == kSCSIDataTransfer_FromInitiatorToTarget && count)
        data.resize(buffer->readBytes(0, data.data(), count));

    std::array<std::uint8_t, kSCSISenseDataCapacity> sense{};
    // cmdp is not a pointer to const, so the command goes out from a local copy; 16 bytes hold the
    // longest block the task accepts.
    std::array<std::uint8_t, 16> cdb{};
    std::copy_n(task.GetCommandDescriptorBlock(), task.GetCommandDescriptorBlockSize(), cdb.begin());

    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.cmd_len = task.GetCommandDescriptorBlockSize();
    io.cmdp = cdb.data();
    io.mx_sb_len = sense.size();
    io.sbp = sense.data();
    io.timeout = task.GetTimeoutDuration();
    io.dxfer_len = static_cast<unsigned>(data.size());
    io.dxferp = data.empty() ? nullptr : data.data();
    io.dxfer_direction = data.empty()                                           ? SG_DXFER_NONE
                         : direction == kSCSIDataTransfer_FromInitiatorToTarget ? SG_DXFER_TO_DEV
                                                                                : SG_DXFER_FROM_DEV;
    if (ioctl(fd_, SG_IO, &io) < 0) {
        if (errno == ENODEV || errno == ENXIO) task.SetTaskStatus(kSCSITaskStatus_DeviceNotPresent);
        return;
    }

    std::size_t senseLength = std::min<std::size_t>(io.sb_len_wr, sense.size());
    if (senseLength) task.SetAutoSenseData(sense.data(), senseLength);

    // Sense data is stored by now, so a failed delivery can still carry it. Host errors other than
    // the two named below keep the initial delivery failure.
    if (io.host_status != 0 || (io.driver_status & 0x0f) == kDriverTimeout) {
        if (io.host_status == kDidTimeOut || (io.driver_status & 0x0f) == kDriverTimeout)
            task.SetTaskStatus(kSCSITaskStatus_TaskTimeoutOccurred);
        else if (io.host_status == kDidNoConnect)
            task.SetTaskStatus(kSCSITaskStatus_DeviceNotPresent);
        return;
    }

    // resid is the part not transferred: 512 bytes asked with a resid of 476 leaves 36. A negative
    // value counts as zero, and the cap keeps the subtraction from wrapping.
    std::size_t resid = io.resid > 0 ? std::min<std::size_t>(static_cast<std::size_t>(io.resid), data.size()) : 0;
    std::size_t transferred = data.size() - resid;
    if (direction == kSCSIDataTransfer_FromTargetToInitiator && transferred)
        transferred = buffer->writeBytes(0, data.data(), transferred);
    task.SetRealizedDataTransferCount(transferred);
    // Complete means only that the device answered; a CHECK CONDITION arrives this way too, in the
    // status.
    task.SetServiceResponse(kSCSIServiceResponse_TASK_COMPLETE);
    task.SetTaskStatus(static_cast<SCSITaskStatus>(io.status));
}
