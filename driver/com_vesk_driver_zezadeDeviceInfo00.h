// The camera driver: claims the maker's cameras by their identification and runs one SCSI command at a time.
#pragma once

#include <cstdint>

#include "IOReturn.h"
#include "IOSCSIPeripheralDeviceType00.h"
#include "command_descriptor.h"

class IOMemoryDescriptor;

class com_vesk_driver_zezadeDeviceInfo00 : public IOSCSIPeripheralDeviceType00 {
public:
    const char* getName() const override { return "com_vesk_driver_zezadeDeviceInfo00"; }

    IOService* probe(IOService* provider, std::int32_t* score) override;

    // Runs one command; buffer may be null for a command without data. Blocks until done or timed out.
    IOReturn execSCSI(command_descriptor* descriptor, IOMemoryDescriptor* buffer);

    // Kept so that later versions can add operations without moving the ones a client relies on.
    virtual IOReturn _RESERVEDcom_vesk_driver_zezadeDeviceInfo000();
    virtual IOReturn _RESERVEDcom_vesk_driver_zezadeDeviceInfo001();
    virtual IOReturn _RESERVEDcom_vesk_driver_zezadeDeviceInfo002();
    virtual IOReturn _RESERVEDcom_vesk_driver_zezadeDeviceInfo003();
    virtual IOReturn _RESERVEDcom_vesk_driver_zezadeDeviceInfo004();
    virtual IOReturn _RESERVEDcom_vesk_driver_zezadeDeviceInfo005();
    virtual IOReturn _RESERVEDcom_vesk_driver_zezadeDeviceInfo006();
    virtual IOReturn _RESERVEDcom_vesk_driver_zezadeDeviceInfo007();
    virtual IOReturn _RESERVEDcom_vesk_driver_zezadeDeviceInfo008();
    virtual IOReturn _RESERVEDcom_vesk_driver_zezadeDeviceInfo009();

private:
    IOReturn reservedCall(int slot);
};
