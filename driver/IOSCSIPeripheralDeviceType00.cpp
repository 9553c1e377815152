/*
 * Drives a direct-access peripheral through its nub. probe() and start() bind the service to the
 * nub, an open passes down to the nub and its transport, and SendCommand then runs one task at a
 * time to its end. Tasks are borrowed from a pool and must come back to it.
 */
#include "IOSCSIPeripheralDeviceType00.h"

#include "IOSCSIPeripheralDeviceNub.h"

IOService* IOSCSIPeripheralDeviceType00::probe(IOService* provider, std::int32_t* score) {
    auto* nub = dynamic_cast<IOSCSIPeripheralDeviceNub*>(provider);
    if (nub == nullptr) return nullptr;
    // Only direct-access peripherals (type 0) are this class's to drive.
    std::optional<std::string> type = nub->getProperty(kIOPropertySCSIPeripheralDeviceType);
    // A nub without the type property is accepted; only a different type is refused.
    if (type && *type != "0") return nullptr;
    return IOService::probe(provider, score);
}

bool IOSCSIPeripheralDeviceType00::start(IOService* provider) {
    auto* nub = dynamic_cast<IOSCSIPeripheralDeviceNub*>(provider);
    if (nub == nullptr || !IOService::start(provider)) return false;
    nub_ = nub;
    return true;
}

void IOSCSIPeripheralDeviceType00::stop(IOService* provider) {
    if (nub_ && nub_->isOpen(this)) nub_->close(this);
    IOService::stop(provider);
}

SCSITask* IOSCSIPeripheralDeviceType00::GetSCSITask() {
    // The limit is on tasks handed out, not on the pool's contents: with capacity 1 a second call
    // gives null until the first task is released.
    if (outstanding_ >= capacity_) return nullptr;
    ++outstanding_;
    if (!pool_.empty()) {
        std::unique_ptr<SCSITask> task = std::move(pool_.back());
        pool_.pop_back();
        // A reused task must not carry over the command or sense data of its previous use.
        task->Reset();
        return task.release();
    }
    return new SCSITask;
}

void IOSCSIPeripheralDeviceType00::ReleaseSCSITask(SCSITask* task) {
    if (task == nullptr) return;
    if (outstanding_ > 0) --outstanding_;
    // The pool takes ownership again, so the caller must not use or release the task after this.
    pool_.emplace_back(task);
}

void IOSCSIPeripheralDeviceType00::setSCSITaskPoolCapacity(std::size_t capacity) { capacity_ = capacity; }

SCSIServiceResponse IOSCSIPeripheralDeviceType00::SendCommand(SCSITask* task, std::uint32_t timeoutMs) {
    if (task == nullptr) return kSCSIServiceResponse_FUNCTION_REJECTED;
    task->SetTimeoutDuration(timeoutMs);
    // The failure is also recorded in the task, so a caller that inspects only the task sees it.
    if (nub_ == nullptr || !nub_->isOpen(this) || !nub_->transport().isOpen()) {
        task->SetServiceResponse(kSCSIServiceResponse_SERVICE_DELIVERY_OR_TARGET_FAILURE);
        task->SetTaskStatus(kSCSITaskStatus_DeviceNotPresent);
        return task->GetServiceResponse();
    }
    nub_->transport().execute(*task);
    return task->GetServiceResponse();
}

bool IOSCSIPeripheralDeviceType00::handleOpen(IOService* forClient) {
    if (isOpen()) return isOpen(forClient);
    // The nub's client is this service, not forClient, which is why SendCommand and stop() ask for
    // isOpen(this).
    if (nub_ == nullptr || !nub_->open(this)) return false;
    if (!IOService::handleOpen(forClient)) {
        nub_->close(this);
        return false;
    }
    return true;
}

void IOSCSIPeripheralDeviceType00::handleClose(IOService* forClient) {
    IOService::handleClose(forClient);
    if (!isOpen() && nub_) nub_->close(this);
}
