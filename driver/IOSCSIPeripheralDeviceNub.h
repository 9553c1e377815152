// The nub of one SCSI peripheral: its identification properties ("Vendor Identification", "Product
// Identification", "Product Revision Level", trailing pad spaces removed) and the transport that reaches it.
#pragma once

#include <memory>
#include <string>

#include "IOService.h"
#include "SCSITransport.h"

constexpr const char* kIOPropertySCSIVendorIdentification = "Vendor Identification";
constexpr const char* kIOPropertySCSIProductIdentification = "Product Identification";
constexpr const char* kIOPropertySCSIProductRevisionLevel = "Product Revision Level";
constexpr const char* kIOPropertySCSIPeripheralDeviceType = "Peripheral Device Type";

class IOSCSIPeripheralDeviceNub : public IOService {
  public:
    explicit IOSCSIPeripheralDeviceNub(std::unique_ptr<SCSITransport> transport);
    const char* getName() const override { return "IOSCSIPeripheralDeviceNub"; }

    // Sets one identification property from INQUIRY-style text; an empty value removes the property.
    void setIdentification(const char* key, const std::string& paddedValue);

    SCSITransport& transport() { return *transport_; }

  protected:
    // Opening the nub opens the transport, which is exclusive across processes as well.
    [[nodiscard]] bool handleOpen(IOService* forClient) override;
    void handleClose(IOService* forClient) override;

  private:
    std::unique_ptr<SCSITransport> transport_;
};

// INQUIRY text without its trailing pad spaces (and NULs), as the platform's properties hold it.
std::string trimInquiryText(const std::string& padded);
