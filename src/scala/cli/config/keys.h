// The table of the 23 keys the configuration database may hold. This system reads six of
// them (the default repositories and mirrors, the proxy address, user and password, and
// the repository credentials); the others belong to the tool that writes the database.
#pragma once

#include <vector>

#include "scala/cli/config/key.h"

namespace scala::cli::config {

// Each member is named for its key's full name, in lower camel case.
struct Keys {
  // The table: every key created once, in table order, on the first call (thread-safe).
  static const Keys& table();

  // Every key, in table order.
  std::vector<const Key*> all() const;

  const Key::StringEntry publishUserName;
  const Key::StringEntry publishUserEmail;
  const Key::StringEntry publishUserUrl;
  const Key::PasswordEntry githubToken;
  const Key::PasswordEntry pgpSecretKey;
  const Key::PasswordEntry pgpSecretKeyPassword;
  const Key::PasswordEntry pgpPublicKey;
  const Key::BooleanEntry actions;
  const Key::BooleanEntry interactive;
  const Key::BooleanEntry power;
  const Key::BooleanEntry suppressWarningDirectivesInMultipleFiles;
  const Key::BooleanEntry suppressWarningOutdatedDependenciesFiles;
  const Key::BooleanEntry suppressWarningExperimentalFeatures;
  const Key::BooleanEntry suppressWarningDeprecatedFeatures;
  const Key::StringEntry httpProxyAddress;
  const Key::PasswordEntry httpProxyUser;
  const Key::PasswordEntry httpProxyPassword;
  const Key::StringListEntry repositoriesMirrors;
  const Key::StringListEntry repositoriesDefault;
  const Key::StringListEntry javaProperties;
  const Key::BooleanEntry interactiveWasSuggested;
  const Key::RepositoryCredentialsEntry repositoriesCredentials;
  const Key::PublishCredentialsEntry publishCredentials;
};

}  // namespace scala::cli::config
