#pragma once

#include "https_server.h"

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// One fixed reply of a canned site.
struct Canned {
    int status = 200;
    std::string body;
    std::string location;                                      // a redirect when not empty
    std::vector<std::pair<std::string, std::string>> headers;  // extra reply headers
};

// Answers every GET and POST on `server` from a table of replies by path; a path without a
// reply gets 404.
class CannedSite {
public:
    CannedSite(TestHttpsServer &server, std::string content_type);

    void answer(const std::string &path, Canned reply);
    void clear();

private:
    void serve(const httplib::Request &req, httplib::Response &res);

    std::string content_type_;
    std::mutex mutex_;
    std::map<std::string, Canned> replies_;
};

// The headers a request brought, sorted by name without regard to case, without the entries
// the test server adds itself.
QList<QPair<QByteArray, QByteArray>> sent_headers(const RecordedRequest &r);
