/*
 * Supplies the default life cycle, exclusive open and property table that services override. The
 * public open() and close() check their preconditions and then go through the virtual handle
 * functions, where openClient_ records the single holder. terminate() runs the shutdown steps once
 * and leaves the service inactive for good.
 */
#include "IOService.h"

IOService* IOService::probe(IOService*, std::int32_t*) { return this; }

bool IOService::start(IOService* provider) {
    provider_ = provider;
    return true;
}

void IOService::stop(IOService*) {}

bool IOService::terminate() {
    if (terminated_) return false;
    terminated_ = true;
    // Set before the steps run, so open() already refuses clients while they are under way.
    inactive_ = true;
    // A termination goes on whatever the steps answer: their results only matter to a caller that asks
    // them alone.
    (void)willTerminate(provider_);
    bool defer = false;
    (void)didTerminate(provider_, &defer);
    stop(provider_);
    return true;
}

bool IOService::willTerminate(IOService*) { return true; }

bool IOService::didTerminate(IOService*, bool* defer) {
    if (defer) *defer = false;
    return true;
}

bool IOService::open(IOService* forClient) {
    if (inactive_ || forClient == nullptr) return false;
    return handleOpen(forClient);
}

void IOService::close(IOService* forClient) {
    // A close from a client that does not hold the service does nothing.
    if (handleIsOpen(forClient)) handleClose(forClient);
}

bool IOService::isOpen(const IOService* forClient) const { return handleIsOpen(forClient); }

bool IOService::handleOpen(IOService* forClient) {
    // Opens are not counted: the holder may repeat open(), and one close() still ends it.
    if (openClient_ != nullptr) return openClient_ == forClient;
    openClient_ = forClient;
    return true;
}

void IOService::handleClose(IOService* forClient) {
    if (openClient_ == forClient) openClient_ = nullptr;
}

bool IOService::handleIsOpen(const IOService* forClient) const {
    // Null asks whether anyone holds the service.
    if (forClient == nullptr) return openClient_ != nullptr;
    return openClient_ == forClient;
}

std::optional<std::string> IOService::getProperty(const std::string& key) const {
    auto it = properties_.find(key);
    if (it == properties_.end()) return std::nullopt;
    return it->second;
}

void IOService::setProperty(const std::string& key, const std::string& value) { properties_[key] = value; }

void IOService::removeProperty(const std::string& key) { properties_.erase(key); }
