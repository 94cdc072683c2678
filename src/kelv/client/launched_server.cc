/*
 * Supplies the printed forms of the two daemon handles: a null process prints as "null", while a
 * placeholder, having no pid, prints its identity.
 */
#include "kelv/client/launched_server.h"

#include "kelv/client/identity.h"

namespace kelv::client {

std::string LaunchedServer::OsProcess::toString() const {
  return "LaunchedServer.OsProcess{process=" +
         (process_ ? std::to_string(process_->pid()) : std::string("null")) + "}";
}

std::string LaunchedServer::Placeholder::toString() const {
  return identityForm("kelv.client.LaunchedServer.Placeholder", this);
}

}  // namespace kelv::client
