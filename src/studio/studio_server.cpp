/*
 * Wires the studio's routes onto one httplib server on 127.0.0.1. Every request first passes the
 * pre-routing handler. It checks Host and Origin against the bound port, then accepts the token
 * from the port's cookie or from a ?token= query parameter. Route handlers delegate to the Session
 * and turn failures into {"error": ...} JSON with a status code. bind must run before serve,
 * because it sets port_, which the guard and the cookie name depend on. stop ends serve from
 * another thread.
 */
#include "studio/studio_server.h"

#include <fcntl.h>
#include <unistd.h>

#include <httplib.h>

#include <cstdlib>

#include "io/posix_file.h"
#include "report/report_charts.h"
#include "studio/access_guard.h"
#include "studio/json_writer.h"
#include "studio/page_files.h"

namespace zelmar::studio {
namespace {

constexpr const char* kLoopback = "127.0.0.1";
constexpr const char* kJson = "application/json";

// The page loads nothing but its own files; the charts it is sent carry style attributes.
constexpr const char* kPagePolicy =
    "default-src 'none'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; connect-src 'self'; media-src 'self' blob:; base-uri 'none'; "
    "form-action 'none'; frame-ancestors 'none'";

// A request is waited for this long (seconds) on a connection the browser keeps open; a short
// wait lets the server end soon after it is asked to.
constexpr time_t kKeepAliveSeconds = 1;

// Every error reply has the same JSON shape: {"error": MESSAGE}.
void send_error(httplib::Response& response, int status, const std::string& message) {
  JsonWriter json;
  json.begin_object().key("error").string(message).end_object();
  response.status = status;
  response.set_content(json.text(), kJson);
}

// A request's parameter, if sent.
std::function<std::optional<std::string>(const char*)> parameters_of(
    const httplib::Request& request) {
  // The lambda holds the request by reference, so it may only be called while that request lives,
  // as inside the handler that made it.
  return [&request](const char* name) -> std::optional<std::string> {
    if (!request.has_param(name)) return std::nullopt;
    return request.get_param_value(name);
  };
}

// A file name for a Content-Disposition header: anything but plain printable ASCII, quotes and
// backslashes becomes '_'.
std::string header_file_name(const std::string& name) {
  std::string plain;
  for (const char c : name) {
    // A name such as my "mix".wav becomes my _mix_.wav, so it cannot break out of the quoted
    // header value. Each byte of a non-ASCII UTF-8 name becomes one '_'.
    plain += (c >= ' ' && c <= '~' && c != '"' && c != '\\') ? c : '_';
  }
  return plain;
}

// The number in `text`, or `otherwise` when it is not one.
double number_or(const std::string& text, double otherwise) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // Only a whole, finite number is accepted: "12.5" gives 12.5, while "", "12s", "inf" and "nan"
  // give `otherwise`.
  return end != text.c_str() && *end == '\0' && std::isfinite(value) ? value : otherwise;
}

}  // namespace

// The httplib type stays out of the header behind this struct, which is owned through routes_.
struct StudioServer::Routes {
  httplib::Server server;
};

StudioServer::StudioServer(Session& session, std::string token, std::string page_folder)
    : session_(session),
      token_(std::move(token)),
      page_folder_(std::move(page_folder)),
      routes_(std::make_unique<Routes>()) {
  httplib::Server& server = routes_->server;
  server.set_keep_alive_timeout(kKeepAliveSeconds);
  // httplib's body limit is set to kUploadLimitBytes, and /api/open also counts the bytes it
  // streams.
  server.set_payload_max_length(kUploadLimitBytes);
  // These headers go on every response, errors and page files included.
  server.set_default_headers({{"Cache-Control", "no-store"},
                              {"X-Content-Type-Options", "nosniff"},
                              {"Referrer-Policy", "no-referrer"},
                              {"X-Frame-Options", "DENY"}});

  server.set_pre_routing_handler([this](const httplib::Request& request,
                                        httplib::Response& response) {
    using Handled = httplib::Server::HandlerResponse;
    // Host and Origin are checked before any token, so a request naming another host is refused
    // even when it carries the right token.
    if (!host_allowed(request.get_header_value("Host"), port_) ||
        !origin_allowed(request.get_header_value("Origin"), port_)) {
      send_error(response, 403, "forbidden");
      return Handled::Handled;
    }
    const std::string cookie =
        cookie_value(request.get_header_value("Cookie"), cookie_name(port_));
    // A valid cookie lets the request through without looking at the query.
    if (same_token(cookie, token_)) return Handled::Unhandled;
    // Without the cookie, the token must come in the query; a request with neither gets 403.
    if (!same_token(request.get_param_value("token"), token_)) {
      send_error(response, 403, "forbidden: open the address the studio printed");
      return Handled::Handled;
    }
    // The first load: the token goes into the cookie, and out of the address bar.
    if (request.method == "GET" && request.path == "/") {
      response.set_header("Set-Cookie", cookie_header(port_, token_));
      // The 303 makes the browser load / again, now with the cookie and without the token in its
      // address.
      response.set_redirect("/", 303);
      return Handled::Handled;
    }
    // Any other request with the token in its query passes without a cookie being set.
    return Handled::Unhandled;
  });

  const auto page = [this](const httplib::Request& request, httplib::Response& response) {
    std::string content;
    std::string media_type;
    // The three paths registered with this handler are the only ones that reach read_page_file.
    if (!read_page_file(page_folder_, request.path, content, media_type)) {
      send_error(response, 404, "the page's files are missing");
      return;
    }
    // The security policy is sent with the page itself, not with its script or style sheet.
    if (request.path == "/") response.set_header("Content-Security-Policy", kPagePolicy);
    response.set_content(content, media_type.c_str());
  };
  server.Get("/", page);
  server.Get("/studio.css", page);
  server.Get("/studio.js", page);
  // The chart style sheet comes from the report code, not from the page folder.
  server.Get("/charts.css", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(report::chart_style_sheet(), "text/css; charset=utf-8");
  });

  server.Get("/api/state", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(session_.state_json(), kJson);
  });

  server.Post("/api/open", [this](const httplib::Request& request, httplib::Response& response,
                                  const httplib::ContentReader& content) {
    std::string name = request.get_param_value("name");
    // Only the part after the last '/' is kept; with no '/', npos + 1 is 0 and the whole name
    // stays. For example, "a/b/song.flac" gives "song.flac".
    name = name.substr(name.find_last_of('/') + 1);
    if (name.empty()) name = "upload";
    const auto too_large = [&] {
      send_error(response, 413, "'" + name + "' is larger than the studio takes (1 GiB)");
    };
    // The declared length is checked before any file is created.
    if (request.get_header_value<uint64_t>("Content-Length") > kUploadLimitBytes) {
      too_large();
      return;
    }
    // The saved file keeps the name's plain extension, so load_sound's checks by name see the same
    // extension the user's file had.
    const std::string path = session_.upload_path(name);
    bool saved = false;
    uint64_t received = 0;
    {
      // O_EXCL refuses an existing file, and mode 0600 keeps the file to this user. The inner
      // block closes the file before it is loaded or unlinked.
      const FileHandle file(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
      saved = file.is_open() && content([&](const char* data, size_t length) {
                received += length;
                // Returning false stops the transfer as soon as the running total passes the limit
                // or a write fails.
                return received <= kUploadLimitBytes && write_fully(file.fd(), data, length);
              });
    }
    if (!saved) {
      // A partial file is removed whatever the reason for the failure.
      unlink(path.c_str());
      // A total over the limit separates a too-large body from a transfer or write failure.
      if (received > kUploadLimitBytes) {
        too_large();
      } else {
        send_error(response, 400, "the upload of '" + name + "' could not be received and saved");
      }
      return;
    }
    std::string error;
    // open_upload removes the saved file itself when it refuses or cannot load it.
    if (!session_.open_upload(path, name, error)) {
      send_error(response, 422, error);
      return;
    }
    // On success the reply is the whole new state, as /api/state gives it.
    response.set_content(session_.state_json(), kJson);
  });

  server.Get("/api/render", [this](const httplib::Request& request, httplib::Response& response) {
    StudioSettings settings;
    std::string error;
    if (!read_studio_settings(parameters_of(request), settings, error)) {
      send_error(response, 400, error);
      return;
    }
    // A missing or invalid start gives -1, which render takes as keeping the current excerpt.
    const double start = number_or(request.get_param_value("start"), -1.0);
    // render compares this ticket with latest_request_ under its lock. When they differ, it
    // answers {"superseded":true} without rendering.
    const uint64_t ticket = session_.next_render_request();
    std::string json;
    switch (session_.render(settings, start, ticket, json, error)) {
      case Session::Rendered::done:
        response.set_content(json, kJson);
        return;
      case Session::Rendered::superseded:
        response.set_content("{\"superseded\":true}", kJson);
        return;
      case Session::Rendered::failed:
        send_error(response, 422, error);
        return;
    }
  });

  server.Get("/api/sound", [this](const httplib::Request& request, httplib::Response& response) {
    const std::string which = request.get_param_value("which");
    // A missing or non-numeric render id becomes -1 and is refused below.
    const double render = number_or(request.get_param_value("render"), -1.0);
    std::string bytes;
    // Only "a" (the original) and "b" (the processed excerpt) are valid. An id other than the
    // session's current rendering gets 410.
    if ((which != "a" && which != "b") || render < 0 ||
        !session_.excerpt_sound(which[0], static_cast<uint64_t>(render), bytes)) {
      send_error(response, 410, "that rendering is gone");
      return;
    }
    response.set_content(bytes, "application/octet-stream");
  });

  server.Post("/api/export", [this](const httplib::Request& request, httplib::Response& response) {
    StudioSettings settings;
    std::string error;
    // Bad settings and a refused start both answer 409 with the reason.
    if (!read_studio_settings(parameters_of(request), settings, error) ||
        !session_.start_export(settings, error)) {
      send_error(response, 409, error);
      return;
    }
    response.set_content(session_.export_json(), kJson);
  });

  server.Get("/api/export", [this](const httplib::Request&, httplib::Response& response) {
    response.set_content(session_.export_json(), kJson);
  });

  server.Get("/api/export/file", [this](const httplib::Request&, httplib::Response& response) {
    std::string path;
    std::string name;
    std::shared_ptr<FileHandle> file;
    if (session_.export_file(path, name)) {
      // The handle is shared so that the content provider, which runs after this handler returns,
      // keeps the file open until the download ends.
      file = std::make_shared<FileHandle>(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    }
    // A length of -1 covers both a missing finished export and a file that could not be opened.
    const int64_t length = file && file->is_open() ? seek_file(file->fd(), 0, SEEK_END) : -1;
    if (length < 0) {
      send_error(response, 404, "there is no exported file");
      return;
    }
    response.set_header("Content-Disposition",
                        "attachment; filename=\"" + header_file_name(name) + "\"");
    response.set_content_provider(
        static_cast<size_t>(length), "application/octet-stream",
        [file](size_t offset, size_t wanted, httplib::DataSink& sink) {
          char buffer[1 << 16];
          const size_t piece = std::min(wanted, sizeof buffer);
          const ptrdiff_t got =
              read_fully_at(file->fd(), buffer, piece, static_cast<int64_t>(offset));
          return got > 0 && sink.write(buffer, static_cast<size_t>(got));
        });
  });
}

StudioServer::~StudioServer() = default;

bool StudioServer::bind(int port, std::string& error) {
  httplib::Server& server = routes_->server;
  if (port == 0) {
    // bind_to_any_port returns the port the system picked, or a non-positive value on failure,
    // which the check below catches.
    port_ = server.bind_to_any_port(kLoopback);
  } else {
    port_ = server.bind_to_port(kLoopback, port) ? port : -1;
  }
  // After a failed fixed-port bind, port_ is -1, so port() reports no usable port.
  if (port_ <= 0) {
    error = port == 0 ? "no free port on 127.0.0.1"
                      : "port " + std::to_string(port) + " on 127.0.0.1 is in use or not allowed";
    return false;
  }
  return true;
}

// Blocks in httplib's accept loop until stop is called.
void StudioServer::serve() { routes_->server.listen_after_bind(); }

void StudioServer::stop() { routes_->server.stop(); }

}  // namespace zelmar::studio
