// The descriptive metadata of a module: description, home page, developers, publication
// time, source control and licences, as the descriptor readers find them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "darezeva/util/date_time.h"

namespace darezeva::core {

// Time stamps of repository metadata.
using DateTime = util::DateTime;

// An immutable record; copies share the lists of developers and licences. No resolution
// rule reads it.
class Info {
 public:
  // A developer entry: its id, name and url.
  class Developer {
   public:
    Developer(std::string id, std::string name, std::string url)
        : id_(std::move(id)), name_(std::move(name)), url_(std::move(url)) {}
    static Developer apply(std::string id, std::string name, std::string url) {
      return Developer(std::move(id), std::move(name), std::move(url));
    }

    const std::string& id() const noexcept { return id_; }
    const std::string& name() const noexcept { return name_; }
    const std::string& url() const noexcept { return url_; }

    // 17/37 record hash over "Developer" and the three texts.
    std::int32_t hashCode() const noexcept;
    // "Developer(id, name, url)".
    std::string toString() const;
    friend bool operator==(const Developer&, const Developer&) = default;

   private:
    std::string id_;
    std::string name_;
    std::string url_;
  };

  // A licence: its name and, when given, url, distribution and comments.
  class License {
   public:
    License(std::string name, std::optional<std::string> url,
            std::optional<std::string> distribution, std::optional<std::string> comments);
    static License apply(std::string name, std::optional<std::string> url,
                         std::optional<std::string> distribution,
                         std::optional<std::string> comments);

    const std::string& name() const noexcept { return name_; }
    const std::optional<std::string>& url() const noexcept { return url_; }
    const std::optional<std::string>& distribution() const noexcept { return distribution_; }
    const std::optional<std::string>& comments() const noexcept { return comments_; }

    // 17/37 record hash over "License" and the four fields.
    std::int32_t hashCode() const noexcept;
    // "License(Apache-2.0, None, None, None)".
    std::string toString() const;
    friend bool operator==(const License&, const License&) = default;

   private:
    std::string name_;
    std::optional<std::string> url_;
    std::optional<std::string> distribution_;
    std::optional<std::string> comments_;
  };

  // Source control: browsable url, read connection and write connection, each optional.
  class Scm {
   public:
    Scm(std::optional<std::string> url, std::optional<std::string> connection,
        std::optional<std::string> developerConnection);
    static Scm apply(std::optional<std::string> url, std::optional<std::string> connection,
                     std::optional<std::string> developerConnection);

    const std::optional<std::string>& url() const noexcept { return url_; }
    const std::optional<std::string>& connection() const noexcept { return connection_; }
    const std::optional<std::string>& developerConnection() const noexcept {
      return developerConnection_;
    }

    // 17/37 record hash over "Scm" and the three optional texts.
    std::int32_t hashCode() const noexcept;
    // "Scm(Some(https://...), None, None)".
    std::string toString() const;
    friend bool operator==(const Scm&, const Scm&) = default;

   private:
    std::optional<std::string> url_;
    std::optional<std::string> connection_;
    std::optional<std::string> developerConnection_;
  };

  // A licence as readers that know only a name and an address give it.
  using NameAndUrl = std::pair<std::string, std::optional<std::string>>;

  Info(std::string description, std::string homePage, std::vector<Developer> developers,
       std::optional<DateTime> publication, std::optional<Scm> scm,
       std::vector<License> licenseInfo);
  static Info apply(std::string description, std::string homePage,
                    std::vector<Developer> developers, std::optional<DateTime> publication,
                    std::optional<Scm> scm, std::vector<License> licenseInfo);
  // The licences become, in order, licences of that name and url with no distribution
  // and no comments; note the argument order differs from the fields'.
  static Info apply(std::string description, std::string homePage,
                    const std::vector<NameAndUrl>& licenses, std::vector<Developer> developers,
                    std::optional<DateTime> publication, std::optional<Scm> scm);
  // Empty texts, no developers, no publication time, no source control, no licences;
  // one shared value.
  static const Info& empty();

  const std::string& description() const noexcept { return description_; }
  const std::string& homePage() const noexcept { return homePage_; }
  const std::vector<Developer>& developers() const noexcept { return *developers_; }
  const std::optional<DateTime>& publication() const noexcept { return publication_; }
  const std::optional<Scm>& scm() const noexcept { return scm_; }
  const std::vector<License>& licenseInfo() const noexcept { return *licenseInfo_; }

  // 17/37 record hash over "Info" and the six fields; computed on every call.
  std::int32_t hashCode() const;
  // "Info(description, homePage, List(...), None, None, List(...))".
  std::string toString() const;
  friend bool operator==(const Info& a, const Info& b) noexcept;

 private:
  std::string description_;
  std::string homePage_;
  std::shared_ptr<const std::vector<Developer>> developers_;
  std::optional<DateTime> publication_;
  std::optional<Scm> scm_;
  std::shared_ptr<const std::vector<License>> licenseInfo_;
};

std::ostream& operator<<(std::ostream& out, const Info& info);

}  // namespace darezeva::core
