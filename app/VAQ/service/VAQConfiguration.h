// The online service's configuration: "VelumiConfiguration.xml" (a property-list dictionary) in the
// per-user "QOR Uploader" folder, read once when the instance is made.
//
// Keys: "EnabledDevConfiguration" (bool) with "UriPersonalSpaceBaseURL" (string) replaces the built-in
// base address; "TestConfig" (dictionary of integers) holds test flags; "CACertificateFile" (string) names
// a PEM bundle trusted in addition to the system's store (a relative path is taken from the folder).
// The built-in base address is the setting "VAQProductionBaseURL".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "app/ZAVProcessWide.h"
#include "platform/PropertyList.h"

class VAQConfiguration {
  public:
    // The process-wide instance, made on first use; releaseInstance() drops it so the next use re-reads.
    static VAQConfiguration& getConfiguration();
    static void releaseInstance();

    static constexpr const char* kProductionBaseURLSetting = "VAQProductionBaseURL";
    static constexpr const char* kDefaultProductionBaseURL = "https://api.velumi.com/api/3.0";

    std::string getBaseURL() const;
    // The base address joined with "/service".
    std::string getVAQServiceInfoUri() const;
    // The integer under "TestConfig" → key, 0 when absent or not an integer.
    std::int64_t getTestFlagForKey(const std::string& key) const;
    // The PEM bundle to trust beside the system store, as an absolute path; empty when none is set.
    std::string getCACertificateFile() const;

    // Base and path with exactly one "/" between them.
    static std::string makeUriByConcateURL(const std::string& base, const std::string& api);

    // "<folder>/VelumiConfiguration.xml".
    const std::string& configurationFilePath() const { return path_; }
    // Why the file could not be used (missing file: empty; it is optional).
    const std::string& loadError() const { return loadError_; }

  private:
    friend class ZAVReleasableInstance<VAQConfiguration>;
    VAQConfiguration();
    std::string folder_;
    std::string path_;
    PlistValue values_;
    std::string loadError_;
};
