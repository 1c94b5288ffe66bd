/*
 * Answers the web view's requests for the application's own scheme from files built into the
 * program. WebKit calls the registered handler for each request; it looks the file up,
 * decompresses it and hands the body over as a stream. A request ends in exactly one response: 200
 * with the file, 404 when none matches, or 500 when decompression fails.
 */
#include "app/window/app_scheme.h"

#include "app/window/app_origin.h"
#include "app/window/embedded_files.h"

#include <string>

namespace movri {

namespace {

void respond(WebKitURISchemeRequest* request, int status, const char* reason, std::string body,
             const char* content_type) {
  auto size = static_cast<gint64>(body.size());
  // The body moves to the heap because WebKit may still read the stream after this function
  // returns. The GBytes owns that string and deletes it when its last reference goes.
  auto* owned = new std::string(std::move(body));
  GBytes* bytes = g_bytes_new_with_free_func(owned->data(), owned->size(),
                                             [](gpointer text) { delete static_cast<std::string*>(text); }, owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_response_set_content_type(response, content_type);
  // The type as a header too, so that the page's own fetch() sees it.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_replace(headers, "Content-Type", content_type);
  // The response takes over headers, which is why they are not released below with the other
  // objects.
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  const EmbeddedFile* file = uri != nullptr && is_app_uri(uri) && path != nullptr ? find_embedded_file(path) : nullptr;
  if (file == nullptr) {
    respond(request, 404, "Not Found", std::string("not found: ") + (path ? path : ""), "text/plain");
    return;
  }
  auto content = decompress(*file);
  if (!content) {
    respond(request, 500, "Internal Server Error", content.error(), "text/plain");
    return;
  }
  respond(request, 200, "OK", std::move(content.value()), std::string(file->content_type).c_str());
}

}  // namespace

void register_app_scheme(WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, app_scheme, serve, nullptr, nullptr);
  // A secure context, or the page would lose what browsers keep for those
  // (writing to the clipboard among them).
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(context), app_scheme);
}

}  // namespace movri
