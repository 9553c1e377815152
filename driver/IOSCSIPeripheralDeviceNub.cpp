/*
 * Ties the exclusive open of the nub to its transport, and stores identification text without its
 * padding.
 */
#include "IOSCSIPeripheralDeviceNub.h"

IOSCSIPeripheralDeviceNub::IOSCSIPeripheralDeviceNub(std::unique_ptr<SCSITransport> transport)
    : transport_(std::move(transport)) {}

void IOSCSIPeripheralDeviceNub::setIdentification(const char* key, const std::string& paddedValue) {
    std::string value = trimInquiryText(paddedValue);
    if (value.empty())
        removeProperty(key);
    else
        setProperty(key, value);
}

bool IOSCSIPeripheralDeviceNub::handleOpen(IOService* forClient) {
    // The holder may open again without the transport being opened twice; another client is
    // refused.
    if (isOpen()) return isOpen(forClient);
    if (!transport_->open()) return false;
    if (!IOService::handleOpen(forClient)) {
        transport_->close();
        return false;
    }
    return true;
}

void IOSCSIPeripheralDeviceNub::handleClose(IOService* forClient) {
    IOService::handleClose(forClient);
    // Checked after the base has run: the transport stays open while a client is still recorded.
    if (!isOpen()) transport_->close();
}

std::string trimInquiryText(const std::string& padded) {
    // Scans from the end, so inner spaces survive: "AB C  " gives "AB C".
    std::size_t end = padded.size();
    while (end > 0 && (padded[end - 1] == ' ' || padded[end - 1] == '\0' || padded[end - 1] == '\n')) --end;
    return padded.substr(0, end);
}
