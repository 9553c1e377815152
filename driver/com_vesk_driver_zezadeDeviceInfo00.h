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
    [[nodiscard]] IOReturn execSCSI(command_descriptor* descriptor, IOMemoryDescriptor* buffer);

    // Kept so that later versions can add operations without moving the ones a client relies on.
    [[nodiscard]] virtual IOReturn RESERVEDcom_vesk_driver_zezadeDeviceInfo000();
    [[nodiscard]] virtual IOReturn RESERVEDcom_vesk_driver_zezadeDeviceInfo001();
    [[nodiscard]] virtual IOReturn RESERVEDcom_vesk_driver_zezadeDeviceInfo002();
    [[nodiscard]] virtual IOReturn RESERVEDcom_vesk_driver_zezadeDeviceInfo003();
    [[nodiscard]] virtual IOReturn RESERVEDcom_vesk_driver_zezadeDeviceInfo004();
    [[nodiscard]] virtual IOReturn RESERVEDcom_vesk_driver_zezadeDeviceInfo005();
    [[nodiscard]] virtual IOReturn RESERVEDcom_vesk_driver_zezadeDeviceInfo006();
    [[nodiscard]] virtual IOReturn RESERVEDcom_vesk_driver_zezadeDeviceInfo007();
    [[nodiscard]] virtual IOReturn RESERVEDcom_vesk_driver_zezadeDeviceInfo008();
    [[nodiscard]] virtual IOReturn RESERVEDcom_vesk_driver_zezadeDeviceInfo009();

  private:
    [[nodiscard]] IOReturn reservedCall(int slot);
};
