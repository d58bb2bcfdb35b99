#include "support/song_service.h"

void serve_two_songs(TestHttpsServer &parse, const QString &audio_base, const QByteArray &audio1,
                     const QByteArray &audio2)
{
    const std::string base = audio_base.toStdString();
    parse.post("/", [base](const httplib::Request &, httplib::Response &res) {
        const std::string reply = "{\"code\":200,\"data\":["
                                  "{\"title\":\"晴天\",\"author\":\"周杰伦\","
                                  "\"lrc\":\"[00:00.00]晴天\\n[00:01.00]故事的小黄花\",\"url\":\"" +
                                  base +
                                  "1.m4a\",\"pic\":\"https://pic.example/1.jpg\"},"
                                  "{\"title\":\"Say \\\"Hi\\\"\",\"author\":\"Band\","
                                  "\"lrc\":\"[00:00.00]hi\\n\",\"url\":\"" +
                                  base + "2.m4a\",\"pic\":\"https://pic.example/2.jpg\"}]}";
        res.set_content(reply, "application/json; charset=utf-8");
    });
    parse.get("/audio/1.m4a", [audio1](const httplib::Request &, httplib::Response &res) {
        res.set_content(audio1.toStdString(), "audio/mp4");
    });
    parse.get("/audio/2.m4a", [audio2](const httplib::Request &, httplib::Response &res) {
        res.set_content(audio2.toStdString(), "audio/mp4");
    });
}
