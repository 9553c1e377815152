// A small service object in the manner of a kernel driver framework: a provider chain, a property table,
// a life cycle (init, probe, start, open, close, stop, terminate) and an exclusive open. The objects live in
// the calling process; the library that owns them decides when each step runs.
// Thread safety: one service is driven from one thread at a time; open/close are guarded by the caller.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

class IOService {
  public:
    IOService() = default;
    IOService(const IOService&) = delete;
    IOService& operator=(const IOService&) = delete;
    virtual ~IOService() = default;

    // The class name as the log lines show it.
    virtual const char* getName() const { return "IOService"; }

    [[nodiscard]] virtual bool init() { return true; }
    // Returns the service that should drive the provider (usually this) or null when it does not match.
    // The score may be raised by a better match.
    virtual IOService* probe(IOService* provider, std::int32_t* score);
    [[nodiscard]] virtual bool start(IOService* provider);
    virtual void stop(IOService* provider);
    // Marks the service inactive, then runs willTerminate, didTerminate and stop, once.
    [[nodiscard]] virtual bool terminate();
    [[nodiscard]] virtual bool willTerminate(IOService* provider);
    [[nodiscard]] virtual bool didTerminate(IOService* provider, bool* defer);

    // Exclusive by default: a second client is refused while one holds the service open.
    [[nodiscard]] bool open(IOService* forClient);
    void close(IOService* forClient);
    bool isOpen(const IOService* forClient = nullptr) const;
    bool isInactive() const { return inactive_; }

    IOService* getProvider() const { return provider_; }

    std::optional<std::string> getProperty(const std::string& key) const;
    void setProperty(const std::string& key, const std::string& value);
    void removeProperty(const std::string& key);

  protected:
    [[nodiscard]] virtual bool handleOpen(IOService* forClient);
    virtual void handleClose(IOService* forClient);
    virtual bool handleIsOpen(const IOService* forClient) const;

  private:
    IOService* provider_ = nullptr;
    IOService* openClient_ = nullptr;
    bool inactive_ = false;
    bool terminated_ = false;
    std::map<std::string, std::string> properties_;
};
