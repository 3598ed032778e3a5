// The studio's HTTP server on 127.0.0.1: the page's files and the requests its script makes, each
// let through only with the token and this server's own name in its Host header (access_guard.h).
//
//   GET  /?token=T           sets the token's cookie and sends the browser on to /
//   GET  /, /studio.css, /studio.js, /charts.css   the page
//   GET  /api/state          the page's start (studio_session.h)
//   POST /api/open?name=N    an upload as the request's body (at most kUploadLimitBytes)
//   GET  /api/render?mode=M&values=V&loudness=L&ceiling=C&format=F[&start=S]   the excerpt
//                            rendered, and the command line for those settings
//   GET  /api/sound?which=a|b&render=R   the rendered excerpt's samples (float32)
//   POST /api/export?mode=...&format=F   starts the export with the settings of a rendering
//   GET  /api/export         the export's progress
//   GET  /api/export/file    the exported file, as a download
#pragma once

#include <memory>
#include <string>

#include "studio/studio_session.h"

namespace zelmar::studio {

class StudioServer {
 public:
  StudioServer(Session& session, std::string token, std::string page_folder);
  ~StudioServer();
  StudioServer(const StudioServer&) = delete;
  StudioServer& operator=(const StudioServer&) = delete;

  // Listens on 127.0.0.1:`port` (0: a free port the system picks). False, with `error`, when
  // the port cannot be had.
  bool bind(int port, std::string& error);

  // The port listened on, after bind.
  int port() const { return port_; }

  // Serves until stop() is called (from another thread).
  void serve();
  void stop();

 private:
  struct Routes;
  Session& session_;
  std::string token_;
  std::string page_folder_;
  int port_ = 0;
  std::unique_ptr<Routes> routes_;
};

}  // namespace zelmar::studio
