// The configuration service's replies, read by each of the four calls' readers, and the release
// record: its four members (the first four lines of the input) encoded as the publisher sends
// them come back unchanged from the reader of the stored record.
#include "fuzz_support.h"

#include "selfupdate/checkupdate.h"

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz_quiet_log();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz_input(data, size);

    const Result<nlohmann::json> product = read_new_product_reply(input);
    FUZZ_CHECK(bool(product) == (product.kind == FailureKind::None));
    const Result<nlohmann::json> list = read_product_list_reply(input);
    if (list) {
        const Result<Product> own = own_product(*list);
        if (own)
            FUZZ_CHECK(list->is_array() && list->size() >= 2);
    }
    const Status set = read_set_config_reply(input);
    FUZZ_CHECK(bool(set) == (set.kind == FailureKind::None));
    const Result<ReleaseRecord> got = read_remote_config_reply(input);
    FUZZ_CHECK(bool(got) == (got.kind == FailureKind::None));

    const QList<QByteArray> parts = fuzz_parts(input, 4);
    const ReleaseRecord record{fuzz_text(parts.at(0)), fuzz_text(parts.at(1)), fuzz_text(parts.at(2)),
                               fuzz_text(parts.at(3))};
    const QByteArray line = record_json(record);
    for (const char c : line)
        FUZZ_CHECK(c >= 0x20 && c < 0x7F);
    FUZZ_CHECK(QByteArray::fromBase64(encoded_record(record)) == line);
    const nlohmann::ordered_json reply = {{"code", 1}, {"data", {{"productConfig", line.toStdString()}}}};
    const std::string body = reply.dump();
    const Result<ReleaseRecord> back = read_remote_config_reply(QByteArray::fromStdString(body));
    FUZZ_CHECK(back);
    FUZZ_CHECK(back->version == record.version);
    FUZZ_CHECK(back->downloadpath == record.downloadpath);
    FUZZ_CHECK(back->information == record.information);
    FUZZ_CHECK(back->signature == record.signature);
    return 0;
}
