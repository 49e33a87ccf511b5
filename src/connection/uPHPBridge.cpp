// The PHP bridge protocol on libcurl.
#include "uPHPBridge.h"

#include "UnicodeStrUtils.h"
#include "uAnsiCodePage.h"
#include "uDBUtils.h"
#include "uDBUtilsConnection.h"
#include "uExceptionLog.h"
#include "uExceptions.h"
#include "uMessageUtils.h"
#include "uProgressDual.h"
#include "uSQLTokenizer.h"
#include "uSharedConstants.h"
#include "uUtilsFiles.h"
#include "uUtilsWeb.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QUrl>

#include <mutex>

#include <curl/curl.h>
#include <zlib.h>

namespace uPHPBridge_detail {

// The opening of every block marker. BridgeBlockMarker builds on it, and IsBridgeBlockMarker tests
// for it.
const QString kMarkerStart = QStringLiteral("/*BRIDGEBLOCK:");

// Milliseconds on a monotonic clock that is started exactly once. call_once makes the start
// thread-safe, because the progress callback runs on worker threads.
qint64 nowMs()
{
    static QElapsedTimer clock;
    static std::once_flag once;
    std::call_once(once, [] { clock.start(); });
    return clock.elapsed();
}

// State shared between perform and the curl progress callback. It lives on perform's stack for the
// duration of curl_easy_perform.
struct TXfer {
    TBridgeTransfer* transfer;
    qint64 lastActivity = 0;
    // Starts at -1 so that the first callback always counts as activity.
    curl_off_t lastBytes = -1;
    qint64 base = 0;   // bytes counted before this request
    bool timedOut = false;
};

// Curl calls this during a transfer; a non-zero return makes curl stop with
// CURLE_ABORTED_BY_CALLBACK. It returns 1 on a user abort, or when the byte count has not changed
// for longer than ReadTimeoutMs. Example: with ReadTimeoutMs 60000 and no new bytes for 61 s,
// timedOut is set and perform reports curl's timeout text.
int xferinfo(void* p, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
{
    auto* x = static_cast<TXfer*>(p);
    if (x->transfer->Abort)
        return 1;
    const curl_off_t bytes = dlnow + ulnow;
    // Adds this request's upload and download bytes to the base, so a download in several
    // fragments shows one running total.
    x->transfer->BytesDone = x->base + bytes;
    const qint64 now = nowMs();
    if (bytes != x->lastBytes) {
        x->lastBytes = bytes;
        x->lastActivity = now;
    } else if (x->transfer->ReadTimeoutMs > 0 && now - x->lastActivity > x->transfer->ReadTimeoutMs) {
        x->timedOut = true;
        return 1;
    }
    return 0;
}

// Appends everything and returns the full count; returning less would make curl fail the transfer.
size_t writeBytes(char* data, size_t size, size_t n, void* target)
{
    static_cast<QByteArray*>(target)->append(data, qsizetype(size * n));
    return size * n;
}

// The standard client with the bridge's settings: the set-up callback last.
void prepare(TCurlHTTPClient& client, TBridgeTransfer* transfer, const QString& url)
{
    SetupHTTPClient(client);
    CURL* c = client.Handle();
    const QByteArray u = url.toUtf8();
    curl_easy_setopt(c, CURLOPT_URL, u.constData());
    // FAILONERROR turns an HTTP status of 400 or more into a curl error instead of a body.
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    // An empty string lets curl offer every encoding it supports and decode the reply itself.
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    if (transfer->IgnoreContentLength)
        curl_easy_setopt(c, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    // The set-up callback runs last, so it can override any option set above.
    if (transfer->Setup)
        transfer->Setup(client);
}

// Runs the request; the error text ("" on success).
QString perform(TCurlHTTPClient& client, TBridgeTransfer* transfer, QByteArray* body)
{
    CURL* c = client.Handle();
    TXfer x{transfer};
    // The base keeps the bytes counted by earlier requests, so BytesDone keeps growing across
    // fragments.
    x.base = transfer->BytesDone;
    x.lastActivity = nowMs();
    // The buffer is local to this call. It is unset again right after the transfer, so curl never
    // writes to it once this function returns.
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &xferinfo);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &x);
    // Only the connect phase has a fixed timeout; stalls during the transfer are caught by
    // xferinfo.
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(30000));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &writeBytes);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, body);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    if (rc == CURLE_OK)
        return QString();
    // A stall abort is reported with curl's timeout text, which tells it apart from a user abort.
    if (rc == CURLE_ABORTED_BY_CALLBACK && x.timedOut)
        return QString::fromUtf8(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
    if (rc == CURLE_ABORTED_BY_CALLBACK)
        return GetSharedStringConstant(QStringLiteral("cvOperationAborted"), QStringLiteral("Operation aborted"));
    // The detailed text in the buffer is preferred over the generic text for the code.
    return errorBuffer[0] ? QString::fromUtf8(errorBuffer) : QString::fromUtf8(curl_easy_strerror(rc));
}

// Replaces only the first "%s", with the percent-encoded name, and the first "%d", with the index.
// Example: "get.php?f=%s&n=%d" with "a b" and 2 gives "get.php?f=a%20b&n=2".
QString fillTemplate(const QString& urlTemplate, const QString& name, int index)
{
    QString url = urlTemplate;
    const qsizetype s = url.indexOf(QLatin1String("%s"));
    if (s >= 0)
        url.replace(s, 2, QString::fromLatin1(QUrl::toPercentEncoding(name)));
    const qsizetype d = url.indexOf(QLatin1String("%d"));
    if (d >= 0)
        url.replace(d, 2, QString::number(index));
    return url;
}

} // namespace uPHPBridge_detail

// Four random 32-bit values, each written as 8 zero-padded hex digits, give 32 characters. That
// lies inside the 16 to 64 letters and digits that ParseBridgeBlockMarker accepts.
QString NewBridgeToken()
{
    QString token;
    for (int i = 0; i < 4; ++i)
        token += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    return token;
}

// ---- small routines ----------------------------------------------------------------------------

QString BridgeHash(const QString& login, const QString& password)
{
    // The MD5 hex digest of the ANSI-converted login followed directly by the password, with no
    // separator.
    return QString::fromLatin1(
        QCryptographicHash::hash(UnicodeToAnsi(login) + UnicodeToAnsi(password), QCryptographicHash::Md5).toHex());
}

QString BridgeBlockMarker(const QString& token, qint64 first)
{
    return uPHPBridge_detail::kMarkerStart + token + QLatin1Char(':') + QString::number(first) + QLatin1String("*/");
}

bool IsBridgeBlockMarker(const QString& line)
{
    // Checks only the prefix after trimming, whereas ParseBridgeBlockMarker requires the whole
    // statement to be a valid marker.
    return line.trimmed().startsWith(uPHPBridge_detail::kMarkerStart);
}

bool ParseBridgeBlockMarker(const QString& statement, QString* token, qint64* first)
{
    // The whole trimmed statement must match: a token of 16 to 64 letters or digits, an optional
    // number of up to 15 digits (0 when absent) and an optional trailing semicolon.
    static const QRegularExpression marker(QStringLiteral("^/\\*BRIDGEBLOCK:([A-Za-z0-9]{16,64})(?::(\\d{1,15}))?\\*/;?$"));
    const QRegularExpressionMatch m = marker.match(statement.trimmed());
    if (!m.hasMatch())
        return false;
    if (token)
        *token = m.captured(1);
    if (first)
        *first = m.captured(2).isEmpty() ? 0 : m.captured(2).toLongLong();
    return true;
}

bool EndsWithWholeStatement(const QString& script)
{
    // a literal or comment still open at the end goes on in the text that follows
    const QString text = script.trimmed();
    bool scanned = true;
    const auto found = FindScriptDelimiters(text, &scanned);
    // True only when the scan finished and the last delimiter found reaches the end of the trimmed
    // text. An empty or delimiter-free script gives false.
    return scanned && !found.isEmpty() && found.last().second == text.size();
}

QByteArray FrameBridgeBlock(const QString& token, qint64 first, const QList<QByteArray>& statements)
{
    QByteArray out = BridgeBlockMarker(token, first).toUtf8() + ";/*DELIMITER*/\n";
    for (const QByteArray& s : statements)
        out += "/*LEN:" + QByteArray::number(s.size()) + "*/" + s + "/*DELIMITER*/\n";
    return out;
}

TBridgeSqlReply ParseBridgeSqlReply(const QByteArray& reply)
{
    TBridgeSqlReply r;
    // Only the first 8192 bytes are read as text; the dump bytes after the header are never
    // converted.
    QString head = QString::fromUtf8(reply.left(8192));
    // A fixed marker string is stripped before the lines are counted.
    head.remove(QStringLiteral("{2C6ADA679885438688E6C9329B347146}"));
    const QStringList lines = head.split(QLatin1Char('\n'));
    if (lines.size() < 2) {
        r.Error = GetStringConstant(QStringLiteral("cvEmptyResultset"));
        return r;
    }
    // The status line is the first of the first 11 lines that parses as an integer. With none,
    // status is -1 and the error path is taken.
    int s = -1;
    for (int i = 0; i <= 10 && i < lines.size(); ++i) {
        bool ok = false;
        lines[i].trimmed().toInt(&ok);
        if (ok) {
            s = i;
            break;
        }
    }
    const int status = s >= 0 ? lines[s].trimmed().toInt() : -1;
    // the header line must end with a line feed
    if (s < 0)
        s = 0;
    // Needs status 0 and a line after the header line. Example: "0\n1|3|5000|utf8\nf\n" splits
    // into 4 lines with s = 0, and 1 < 3 holds.
    if (status == 0 && s + 1 < lines.size() - 1) {
        const QString header = lines[s + 1].trimmed();
        if (header.contains(QLatin1Char('|'))) {
            const QStringList f = header.split(QLatin1Char('|'));
            bool ok = false;
            // The header fields, in order, are gzip flag | fragment count | total size | charset,
            // with the file name on the next line. A gzip flag that is not a number counts as
            // gzip.
            const int gz = f.value(0).trimmed().toInt(&ok);
            r.Gzip = !ok || gz == 1;
            r.Fragments = f.value(1).trimmed().toInt();
            r.Size = f.value(2).trimmed().toLongLong();
            r.Charset = f.value(3).trimmed().toLower();
            r.HasCharset = true;
            r.FileName = lines.value(s + 2).trimmed();
            r.Fragmented = true;
            r.Ok = !r.FileName.isEmpty() && r.Fragments > 0;
            if (!r.Ok)
                r.Error = GetStringConstant(QStringLiteral("cvEmptyResultset"));
        } else {
            // Otherwise the header holds only the gzip flag, and the dump follows in this same
            // reply.
            r.Gzip = header.toInt() == 1;
            // the dump's bytes begin after the line feed that ends the header line
            qsizetype pos = 0;
            // Skips s + 2 line feeds in the raw bytes. If there are fewer, pos ends at -1 and the
            // reply is not Ok.
            for (int i = 0; i <= s + 1; ++i) {
                pos = reply.indexOf('\n', pos);
                if (pos < 0)
                    break;
                ++pos;
            }
            // the marker removal above works on text; count the lines of the raw reply
            r.DataOffset = pos;
            r.Ok = pos > 0;
        }
        if (r.Ok)
            return r;
    }
    // The error path: "<br>" becomes a line feed, and the line after the status line is the
    // message. A missing or empty line falls back to the whole text.
    QString text = head;
    text.replace(QLatin1String("<br>"), QLatin1String("\n"));
    const QStringList errorLines = text.split(QLatin1Char('\n'));
    const int errorLine = s + 1;
    r.Error = errorLines.size() > 1 ? errorLines.value(errorLine).trimmed() : text.trimmed();
    if (r.Error.isEmpty())
        r.Error = text.trimmed();
    r.Ok = false;
    return r;
}

QString NormalizeBridgeBlock(QString text, bool allRules)
{
    using namespace uPHPBridge_detail;
    const QString twice = kScriptDelimiter + QLatin1Char(';') + kScriptDelimiter;
    // Repeated because one pass can leave new pairs behind. Example: three delimiters joined by
    // semicolons shrink to two after the first pass and to one after the second.
    while (text.contains(twice))
        text.replace(twice, kScriptDelimiter);
    static const QRegularExpression split(QStringLiteral("/\\*DELIMITER\\*/\\r?\\n;/\\*DELIMITER\\*/"));
    while (text.contains(split))
        text.replace(split, kScriptDelimiter);
    if (allRules) {
        // Only with allRules is a semicolon directly before a delimiter removed as well.
        const QString semi = QLatin1Char(';') + kScriptDelimiter;
        while (text.contains(semi))
            text.replace(semi, kScriptDelimiter);
    }
    return text;
}

// Escapes backslashes and single quotes and drops control characters and DEL. Example: it's
// becomes 'it\'s'.
QString PhpQuotedLiteral(const QString& text)
{
    QString out = QStringLiteral("'");
    for (QChar ch : text) {
        if (ch == QLatin1Char('\\') || ch == QLatin1Char('\''))
            out += QLatin1Char('\\');
        else if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
            continue;
        out += ch;
    }
    return out + QLatin1Char('\'');
}

QStringList BridgeTableList()
{
    static const char* const tables[] = {
        "cataloginventory_stock", "cataloginventory_stock_item", "cataloginventory_stock_status",
        "catalogrule_product", "catalogrule_product_price", "catalogsearch_fulltext", "catalogsearch_result",
        "catalog_category_entity", "catalog_category_entity_datetime", "catalog_category_entity_decimal",
        "catalog_category_entity_int", "catalog_category_entity_text", "catalog_category_entity_varchar",
        "catalog_category_product", "catalog_category_product_index", "catalog_compare_item", "catalog_eav_attribute",
        "catalog_product_bundle_option", "catalog_product_bundle_option_value", "catalog_product_bundle_price_index",
        "catalog_product_bundle_selection", "catalog_product_enabled_index", "catalog_product_entity",
        "catalog_product_entity_datetime", "catalog_product_entity_decimal", "catalog_product_entity_gallery",
        "catalog_product_entity_group_price", "catalog_product_entity_int", "catalog_product_entity_media_gallery",
        "catalog_product_entity_media_gallery_value", "catalog_product_entity_text", "catalog_product_entity_tier_price",
        "catalog_product_entity_varchar", "catalog_product_index_eav", "catalog_product_index_price",
        "catalog_product_index_tier_price", "catalog_product_index_group_price", "catalog_product_link",
        "catalog_product_link_attribute", "catalog_product_link_attribute_decimal", "catalog_product_link_attribute_int",
        "catalog_product_link_attribute_varchar", "catalog_product_link_type", "catalog_product_option",
        "catalog_product_option_price", "catalog_product_option_title", "catalog_product_option_type_price",
        "catalog_product_option_type_title", "catalog_product_option_type_value", "catalog_product_relation",
        "catalog_product_super_attribute", "catalog_product_super_attribute_label",
        "catalog_product_super_attribute_pricing", "catalog_product_super_link", "catalog_product_website", "cms_block",
        "core_config_data", "core_store", "core_store_group", "core_translate", "core_url_rewrite", "core_website",
        "customer_address_entity", "customer_address_entity_datetime", "customer_address_entity_decimal",
        "customer_address_entity_int", "customer_address_entity_text", "customer_address_entity_varchar",
        "customer_eav_attribute", "customer_entity", "customer_entity_datetime", "customer_entity_decimal",
        "customer_entity_int", "customer_entity_text", "customer_entity_varchar", "customer_group",
        "directory_country_region", "directory_country_region_name", "downloadable_link", "downloadable_link_price",
        "downloadable_link_title", "downloadable_sample", "downloadable_sample_title", "eav_attribute",
        "eav_attribute_group", "eav_attribute_label", "eav_attribute_option", "eav_attribute_option_value",
        "eav_attribute_set", "eav_entity", "eav_entity_attribute", "eav_entity_datetime", "eav_entity_decimal",
        "eav_entity_int", "eav_entity_store", "eav_entity_type", "newsletter_queue", "newsletter_queue_link",
        "newsletter_template", "product_alert_price", "product_alert_stock", "rating", "rating_entity", "rating_option",
        "rating_option_vote", "rating_option_vote_aggregated", "rating_store", "report_event", "report_event_types",
        "report_viewed_product_index", "review", "review_detail", "review_entity", "review_entity_summary",
        "review_status", "review_store", "rating_title", "salesrule_customer", "sales_flat_creditmemo",
        "sales_flat_creditmemo_comment", "sales_flat_creditmemo_grid", "sales_flat_creditmemo_item",
        "sales_flat_invoice", "sales_flat_invoice_comment", "sales_flat_invoice_grid", "sales_flat_invoice_item",
        "sales_flat_order", "sales_flat_order_address", "sales_flat_order_grid", "sales_flat_order_item",
        "sales_flat_order_payment", "sales_flat_order_status_history", "sales_flat_quote", "sales_flat_quote_address",
        "sales_flat_quote_address_item", "sales_flat_quote_item", "sales_flat_quote_item_option",
        "sales_flat_quote_payment", "sales_flat_quote_shipping_rate", "sales_flat_shipment",
        "sales_flat_shipment_comment", "sales_flat_shipment_grid", "sales_flat_shipment_item",
        "sales_flat_shipment_track", "sales_order_status", "sales_order_status_label", "sales_order_status_state",
        "sales_order_tax", "sales_order_tax_item", "tag", "tag_properties", "tag_relation", "tag_summary", "tax_class",
        "weee_discount", "weee_tax", "wishlist", "wishlist_item", "wishlist_item_option",
    };
    QStringList list;
    for (const char* t : tables)
        list << QStringLiteral("/*PREFIX*/") + QLatin1String(t);
    return list;
}

// Streams the data in 1 MB chunks. On any failure the output file is removed, and error is filled
// when a pointer is given.
bool GunzipFile(const QString& gzFile, const QString& outFile, QString* error)
{
    gzFile_s* in = gzopen(QFile::encodeName(gzFile).constData(), "rb");
    if (!in) {
        if (error)
            *error = QStringLiteral("Cannot open %1").arg(gzFile);
        return false;
    }
    // Gives zlib a 256 KB read buffer.
    gzbuffer(in, 1 << 18);
    QFile out(outFile);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        gzclose(in);
        if (error)
            *error = out.errorString();
        return false;
    }
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    bool ok = true;
    for (;;) {
        const int n = gzread(in, buffer.data(), unsigned(buffer.size()));
        if (n < 0) {
            int code = 0;
            if (error)
                *error = QString::fromUtf8(gzerror(in, &code));
            ok = false;
            break;
        }
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n) {
            if (error)
                *error = out.errorString();
            ok = false;
            break;
        }
    }
    // a truncated file reads as its complete part: refuse it
    if (ok && !gzeof(in)) {
        ok = false;
        if (error)
            *error = QStringLiteral("Damaged gzip file %1").arg(gzFile);
    }
    gzclose(in);
    out.close();
    // A partial output is removed, so a caller never gets half a dump.
    if (!ok)
        QFile::remove(outFile);
    return ok;
}

// ---- worker threads ----------------------------------------------------------------------------

TGetPostHttpThread::TGetPostHttpThread(TBridgeTransfer* transfer, const QString& url) : transfer_(transfer), url_(url)
{
}

// Setting Abort ends a running transfer at curl's next progress callback, so the wait that follows
// returns.
TGetPostHttpThread::~TGetPostHttpThread()
{
    transfer_->Abort = true;
    wait();
}

// Errors go into ErrorText and never leave the thread. Callers read Result and ErrorText only
// after the thread has finished.
void TGetPostHttpThread::run()
{
    try {
        TCurlHTTPClient client;
        uPHPBridge_detail::prepare(client, transfer_, url_);
        ErrorText = uPHPBridge_detail::perform(client, transfer_, &Result);
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TGetPostHttpThread.Execute_CriticalException"));
        ErrorText = QString::fromUtf8(e.what());
    }
}

TGetHttpThread_F::TGetHttpThread_F(TBridgeTransfer* transfer, const QString& urlTemplate, const QString& dumpName,
                                   int count, const QString& targetFile)
    : transfer_(transfer), urlTemplate_(urlTemplate), dumpName_(dumpName), targetFile_(targetFile), count_(count)
{
}

TGetHttpThread_F::~TGetHttpThread_F()
{
    transfer_->Abort = true;
    // Stop also ends the fragment loop and the retry pause.
    Stop = true;
    wait();
}

void TGetHttpThread_F::run()
{
    using namespace uPHPBridge_detail;
    try {
        // The target is truncated up front, so a failed first fragment still leaves an empty file.
        QFile out(targetFile_);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw EInOutError(QStringLiteral("Cannot create %1: %2").arg(targetFile_, out.errorString()));
        // One client serves every fragment; prepare sets its options again for each request.
        TCurlHTTPClient client;
        qint64 finished = 0;
        for (int index = 0; index < count_ && !Stop; ++index) {
            const QString url = fillTemplate(urlTemplate_, dumpName_, index);
            QByteArray fragment;
            QString error;
            // Up to four attempts per fragment, with a pause after each of the first three
            // failures and none after the last.
            for (int attempt = 0; attempt < 4; ++attempt) {
                fragment.clear();
                // Resets to the total of finished fragments, so the partial bytes of a failed
                // attempt are not counted.
                transfer_->BytesDone = finished;
                prepare(client, transfer_, url);
                error = perform(client, transfer_, &fragment);
                if (error.isEmpty()) {
                    // the bridge answers a refused fragment with its error reply
                    char* type = nullptr;
                    curl_easy_getinfo(client.Handle(), CURLINFO_CONTENT_TYPE, &type);
                    // A successful HTTP reply that is text/plain and starts with "1\n" is an error
                    // reply, and its message is the text after those bytes. Any other success ends
                    // the attempts.
                    if (type && QByteArray(type).startsWith("text/plain") && fragment.startsWith("1\n"))
                        error = QString::fromUtf8(fragment.mid(2)).replace(QLatin1String("<br>"), QLatin1String("\n"));
                    else
                        break;
                }
                // An abort leaves without logging or retrying; the aborted text from perform
                // becomes ErrorText.
                if (transfer_->Abort || Stop)
                    break;
                LogException(EInOutError(error), QStringLiteral("TGetHttpThread_F.Execute_Exception"));
                if (attempt < 3)
                    for (int waited = 0; waited < RetryPauseMs && !transfer_->Abort && !Stop; waited += 50)
                        QThread::msleep(50);
            }
            if (!error.isEmpty()) {
                ErrorText = error;
                return;
            }
            curl_off_t length = -1;
            curl_easy_getinfo(client.Handle(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
            // A size mismatch is only logged; the fragment is kept.
            if (length >= 0 && length != fragment.size())
                WriteLogLine(QStringLiteral("CurrHTTP.Response.ContentLength = %1, ResultFragmentStream.Position = %2")
                                 .arg(qint64(length))
                                 .arg(fragment.size()),
                             QStringLiteral("TGetPostPHP.HTTP_PWorkEnd_F : Fragment and in header size are different."));
            qsizetype skip = 0;
            // Leading UTF-8 byte order marks, however many, are not written, but finished below
            // still counts the bytes received with them.
            while (fragment.mid(skip, 3) == QByteArray("\xEF\xBB\xBF"))
                skip += 3;
            if (out.write(fragment.constData() + skip, fragment.size() - skip) != fragment.size() - skip)
                throw EInOutError(QStringLiteral("Cannot write %1: %2").arg(targetFile_, out.errorString()));
            finished += fragment.size();
            transfer_->BytesDone = finished;
            // Logs the file's size so far, not the size of this fragment.
            WriteLogLine(QStringLiteral("Retrieve Block  %1 size: %2").arg(index + 1).arg(out.size()));
        }
        out.close();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TGetHttpThread_F.Execute_CriticalException"));
        ErrorText = QString::fromUtf8(e.what());
    }
}

TPostHttpThread::TPostHttpThread(TBridgeTransfer* transfer, const QString& url) : transfer_(transfer), url_(url)
{
}

TPostHttpThread::~TPostHttpThread()
{
    // Finish wakes the loop so that run returns and the wait can end.
    Finish();
    wait();
}

// The run loop reads these fields without a lock after go_ is released. The callers shown
// therefore wait for WaitDone before posting again. Clearing Result and ErrorText here ties them
// to this request.
void TPostHttpThread::Post(const QString& hash, const QByteArray& sql)
{
    hash_ = hash;
    sql_ = sql;
    Result.clear();
    ErrorText.clear();
    go_.release();
}

// True once the current request is done. A timeout gives false, which lets callers pump events
// between tries.
bool TPostHttpThread::WaitDone(int ms)
{
    return done_.tryAcquire(1, ms);
}

void TPostHttpThread::Finish()
{
    // Set before the release, so the woken loop sees it and returns without posting.
    finish_ = true;
    go_.release();
}

// One client serves every post. Each pass waits for go_, performs the request and releases done_,
// even after an exception, so WaitDone never waits forever.
void TPostHttpThread::run()
{
    TCurlHTTPClient client;
    for (;;) {
        go_.acquire();
        if (finish_)
            return;
        try {
            uPHPBridge_detail::prepare(client, transfer_, url_);
            // the multipart content type (with its boundary) is curl's to set
            client.SetRequestHeaders({QByteArrayLiteral("Accept: text/html, */*")});
            curl_mime* form = curl_mime_init(client.Handle());
            curl_mimepart* part = curl_mime_addpart(form);
            curl_mime_name(part, "hash");
            const QByteArray hash = hash_.toUtf8();
            curl_mime_data(part, hash.constData(), size_t(hash.size()));
            part = curl_mime_addpart(form);
            curl_mime_name(part, "sql");
            curl_mime_type(part, "text/plain; charset=utf-8");
            curl_mime_data(part, sql_.constData(), size_t(sql_.size()));
            curl_easy_setopt(client.Handle(), CURLOPT_MIMEPOST, form);
            ErrorText = uPHPBridge_detail::perform(client, transfer_, &Result);
            // MIMEPOST is cleared before the form is freed, so the reused handle keeps no pointer
            // to freed memory.
            curl_easy_setopt(client.Handle(), CURLOPT_MIMEPOST, nullptr);
            curl_mime_free(form);
        } catch (const std::exception& e) {
            LogException(e, QStringLiteral("TPostHttpThread.Execute_CriticalException"));
            ErrorText = QString::fromUtf8(e.what());
        }
        done_.release();
    }
}

// ---- the client --------------------------------------------------------------------------------

TGetPostPhp::TGetPostPhp() = default;
TGetPostPhp::~TGetPostPhp() = default;

// The callback can veto, and a cancelled dialog vetoes too. The bar moves only when the dialog has
// a maximum. A veto sets cancelled_ and Abort.
bool TGetPostPhp::progress(const QString& text, qint64 done, qint64 total)
{
    bool go = !OnProgress || OnProgress(text, done, total);
    if (dialog_) {
        // Cancel has asked the user already
        if (dialog_->Canceled)
            go = false;
        else if (dialog_->GetMaxFirst() > 0)
            dialog_->ChangeProgressFirst(done);
    }
    if (!go) {
        cancelled_ = true;
        transfer_.Abort = true;   // the transfer closes at once
    }
    return go;
}

// If the dialog cannot be built, the failure is logged and the work goes on without a dialog.
void TGetPostPhp::openDialog(const QString& hint)
{
    closeDialog();
    try {
        dialog_ = TfmProgressDual::CreateForm_1Progress(hint);
        dialog_->SetUpdateInterval200();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TGetPostPhp.ShowProgress()"));
        closeDialog();
    }
}

void TGetPostPhp::dialogStage(const QString& hintTemplate, qint64 total, int unit)
{
    if (!dialog_)
        return;
    // A positive total gives a bar with that maximum; zero or less gives a marquee.
    dialog_->SetUnit(0, TProgressUnit(unit));
    if (total > 0)
        dialog_->StartFirstProcess(hintTemplate, total, 0);
    else
        dialog_->StartMarqueeFirstProcess(0, hintTemplate);
}

void TGetPostPhp::closeDialog()
{
    delete dialog_;
    dialog_ = nullptr;
}

// Polls every 30 ms, handles events for up to 20 ms and reports progress until the thread ends. It
// returns false when a cancel happened during the wait.
bool TGetPostPhp::waitThread(TAdvThread* thread, const QString& text, qint64 total)
{
    while (!thread->wait(30)) {
        if (QCoreApplication::instance())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (!cancelled_)
            progress(text, transfer_.BytesDone, total);
    }
    return !cancelled_;
}

// The log line is always written; the message box appears only outside silent mode.
void TGetPostPhp::reportGetError(const QString& error, const QString& logPrefix)
{
    WriteLogLine(logPrefix + error);
    if (!IsSilentMode())
        ShowMessageError(GetStringConstant(QStringLiteral("ErrorReceivingDBScript")) +
                         QLatin1Char('\n') + error);
}

// On success fileName holds the path of the downloaded file; on failure it holds the error text.
// charset changes only when the reply carried a pipe header.
void TGetPostPhp::GetDataFromBridgeToFile(const QString& generateURL, const QString& fragmentURLTemplate,
                                          QString& fileName, bool showProgress, QString& charset)
{
    fileName.clear();
    cancelled_ = false;
    transfer_.Abort = false;
    transfer_.BytesDone = 0;
    const QString aborted = GetSharedStringConstant(QStringLiteral("cvOperationAborted"), QStringLiteral("Operation aborted"));
    const auto fail = [&](const QString& error, const QString& prefix) {
        fileName = error;
        closeDialog();   // the error box is not hidden behind the progress window
        reportGetError(error, prefix);
    };
    // Closes the dialog on every way out, exceptions included.
    struct TDialogCloser {
        TGetPostPhp* client;
        ~TDialogCloser() { client->closeDialog(); }
    } closer{this};
    if (showProgress) {
        openDialog(GetStringConstant(QStringLiteral("cvBridgeGenerating")));
        dialogStage(GetStringConstant(QStringLiteral("cvBridgeGenerating")), 0, puCount);
    }
    try {
        LastURL = generateURL;
        // On an early exit the thread's destructor aborts the transfer and waits for it.
        TGetPostHttpThread generate(&transfer_, generateURL);
        WriteLogLine(QStringLiteral("Start generate script..."));
        generate.start();
        if (!waitThread(&generate, GetStringConstant(QStringLiteral("cvBridgeGenerating")),
                        0)) {
            fail(aborted, QStringLiteral("Error generate script: "));
            return;
        }
        if (!generate.ErrorText.isEmpty()) {
            fail(generate.ErrorText, QStringLiteral("Error generate script: "));
            return;
        }
        const TBridgeSqlReply reply = ParseBridgeSqlReply(generate.Result);
        if (!reply.Ok) {
            fail(reply.Error, QStringLiteral("Error generate script: "));
            return;
        }
        WriteLogLine(QStringLiteral("Script generated: Filename = \"%1\"; CountFragments = %2").arg(reply.FileName).arg(reply.Fragments));
        if (reply.HasCharset)
            charset = reply.Charset;
        // A gzip temp ends in ".txt.gz", so dropping the last three characters gives the plain
        // name. Example: "X.txt.gz" becomes "X.txt".
        const QString temp = GetTempFileNameEx(reply.Gzip ? QStringLiteral("gz") : QStringLiteral("sql")) +
                             (reply.Gzip ? QStringLiteral(".txt.gz") : QStringLiteral(".sql"));
        QFile::remove(temp);
        if (reply.Fragmented) {
            WriteLogLine(QStringLiteral("File fragmented...."));
            WriteLogLine(QStringLiteral("Temp Filename = \"%1\"").arg(temp));
            TotalSize = reply.Size;
            // The fragment stage starts its count at zero, matching the bar's maximum reply.Size.
            transfer_.BytesDone = 0;
            TGetHttpThread_F fragments(&transfer_, fragmentURLTemplate, reply.FileName, reply.Fragments, temp);
            fragments.RetryPauseMs = FragmentRetryPauseMs;
            WriteLogLine(QStringLiteral("Start retrieve file.... "));
            dialogStage(GetStringConstant(QStringLiteral("RetrievingScript")) + QStringLiteral(" %.0n of %.0n KB"), reply.Size,
                        puKilobytes);
            fragments.start();
            const bool done = waitThread(&fragments,
                                         GetStringConstant(QStringLiteral("RetrievingScript")),
                                         reply.Size);
            WriteLogLine(QStringLiteral("Finish retrieve file.... "));
            QString error = !done ? aborted : fragments.ErrorText;
            // The file must be exactly the announced size. The check is skipped when the size is
            // 0.
            if (error.isEmpty() && reply.Size > 0 && QFileInfo(temp).size() != reply.Size)
                error = FormatStringConstant(QStringLiteral("cvBridgeDumpIncomplete"), {QFileInfo(temp).size(), reply.Size});
            if (!error.isEmpty()) {
                QFile::remove(temp);
                fail(error, QStringLiteral("Error retrieve file: "));
                return;
            }
        } else {
            WriteLogLine(QStringLiteral("File not fragmented...."));
            QFile out(temp);
            if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                out.write(generate.Result.constData() + reply.DataOffset, generate.Result.size() - reply.DataOffset) < 0) {
                fail(out.errorString(), QStringLiteral("Error retrieve file: "));
                return;
            }
        }
        if (reply.Gzip) {
            // The compressed temp file is removed whether or not decompression worked.
            const QString plain = temp.left(temp.size() - 3);
            WriteLogLine(QStringLiteral("Decompress file  ") + temp);
            QString error;
            const bool ok = GunzipFile(temp, plain, &error);
            QFile::remove(temp);
            if (!ok) {
                fail(error, QStringLiteral("Error retrieve file: "));
                return;
            }
            fileName = plain;
        } else {
            fileName = temp;
        }
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TGetPostPhp.GetDataFromBridgeToFile()"));
        fail(QString::fromUtf8(e.what()), QStringLiteral("Error retrieve file: "));
    }
}

// Posts the script in blocks of whole statements, each framed with a marker and a sequence number.
// Full success sets Posted and returns the bridge's messages. Otherwise the error is returned, and
// the unconfirmed rest is written to restFile behind a marker of its place in the sequence.
void TGetPostPhp::PostScriptToBridge(const QString& scriptFile, const QString& url, QString& errorOrMessages,
                                     const QString& caption, int blockSizeKB, QString& restFile, const QString& hash)
{
    using namespace uPHPBridge_detail;
    restFile.clear();
    errorOrMessages.clear();
    Posted = false;
    cancelled_ = false;
    transfer_.Abort = false;
    transfer_.BytesDone = 0;
    LastURL = url;
    const QString text = caption.trimmed().isEmpty()
                             ? GetStringConstant(QStringLiteral("PostingScript"))
                             : caption;
    struct TDialogCloser {
        TGetPostPhp* client;
        ~TDialogCloser() { client->closeDialog(); }
    } closer{this};
    try {
        // a part of the batch is at most 100 rows of 256 KB: it is read whole
        const QString script = ReadEncodedText(*OpenFileStreamRead(scriptFile), tekUTF8);
        const QList<TDelimitedStatement> statements = SplitDelimitedScript(script);
        // At least 1, so an empty script still has a non-zero total.
        const qint64 total = qMax<qint64>(script.size(), 1);
        if (ShowProgress) {
            // the caption may carry a percent sign of its own: the hint is set as it is
            QString hint = text;
            openDialog(hint);
            // The stage hint is a format template, so its percent signs are doubled; openDialog
            // above got the text unchanged.
            dialogStage(hint.replace(QLatin1Char('%'), QLatin1String("%%")), total, puCount);
        }

        // the statement sequence: the one a marker names, or a new one
        QString token;
        qint64 index = 0;
        qsizetype next = 0;
        // A script that starts with a marker, such as a rest file written below, continues that
        // token's sequence at its number. Otherwise a new token starts at 0.
        if (!statements.isEmpty() && ParseBridgeBlockMarker(statements.first().Text, &token, &index))
            next = 1;
        else
            token = NewBridgeToken();

        TPostHttpThread thread(&transfer_, url);
        thread.start();
        qsizetype unconfirmed = -1;   // the first statement the bridge did not confirm
        QStringList messages;
        QString error;
        // The limit in bytes, at least 1 KB. Example: blockSizeKB 0 gives 1024.
        const qint64 limit = qint64(qMax(blockSizeKB, 1)) * 1024;
        while (next < statements.size()) {
            // A marker inside the script switches the token and index to its own sequence.
            if (ParseBridgeBlockMarker(statements[next].Text, &token, &index)) {
                ++next;
                continue;
            }
            // a block: whole statements up to the size limit (at least one), never across a marker
            QList<QByteArray> block;
            qint64 size = 0;
            qsizetype end = next;
            // A block takes statements while its size is still within the limit, so the last one
            // may push it over. Example: with limit 1024 and statements of 600 bytes each, a block
            // takes two, 1200 bytes.
            while (end < statements.size() && (block.isEmpty() || size <= limit) &&
                   !ParseBridgeBlockMarker(statements[end].Text, nullptr, nullptr)) {
                QString send;
                NormalizeBridgePostStr(statements[end].Text, PostCharset, send);
                block << send.toUtf8();
                size += block.last().size();
                ++end;
            }
            thread.Post(hash, FrameBridgeBlock(token, index, block));
            // During the wait, progress stays at the block's first statement offset, which is in
            // the same unit as total.
            const qint64 before = statements[next].Start;
            while (!thread.WaitDone(30)) {
                if (QCoreApplication::instance())
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                if (!cancelled_)
                    progress(text, before, total);
            }
            // A cancel wins over whatever reply came back.
            if (!thread.ErrorText.isEmpty() || cancelled_) {
                // a block the user cancelled counts as not confirmed, whatever came back
                error = cancelled_ ? GetSharedStringConstant(QStringLiteral("cvOperationAborted"), QStringLiteral("Operation aborted"))
                                   : thread.ErrorText;
                unconfirmed = next;
                break;
            }
            QString reply = QString::fromUtf8(thread.Result);
            reply.replace(QLatin1String("\\n"), QLatin1String("\n"));
            QStringList lines = reply.split(QLatin1Char('\n'));
            while (!lines.isEmpty() && lines.first().trimmed().isEmpty())
                lines.removeFirst();
            // The first non-blank line of the reply must be "0". The remaining non-empty lines
            // other than "0" become messages.
            if (lines.isEmpty() || lines.first().trimmed() != QLatin1String("0")) {
                // refused or not understood: nothing of the block counts as done
                error = reply.trimmed().isEmpty()
                            ? GetStringConstant(QStringLiteral("cvEmptyResultset"))
                            : reply.trimmed();
                unconfirmed = next;
                break;
            }
            for (const QString& l : lines)
                if (l.trimmed() != QLatin1String("0") && !l.trimmed().isEmpty())
                    messages << l.trimmed();
            // The index advances only after a confirmed block, so it always names the first
            // unconfirmed statement of the sequence.
            index += block.size();
            next = end;
            progress(text, next < statements.size() ? statements[next].Start : total, total);
            // Catches a veto returned by the progress call just above. A cancel after the last
            // block still counts as posted.
            if (cancelled_ && next < statements.size()) {
                error = GetSharedStringConstant(QStringLiteral("cvOperationAborted"), QStringLiteral("Operation aborted"));
                unconfirmed = next;
                break;
            }
        }
        thread.Finish();
        thread.wait();

        if (unconfirmed < 0) {
            // The joined messages are capped at 262144 characters.
            errorOrMessages = messages.join(QLatin1Char('\n')).left(262144).trimmed();
            Posted = true;
            return;
        }
        errorOrMessages = error;
        // what the bridge did not confirm stays for the next post, byte for byte, behind the
        // marker of its place in the sequence
        const QString rest = script.mid(statements[unconfirmed].Start);
        const QString name = GetTempFileNameEx(QStringLiteral("sql"));
        QFile out(name);
        const QByteArray head = BridgeBlockMarker(token, index).toUtf8() + ";/*DELIMITER*/\n";
        const QByteArray body = rest.toUtf8();
        const bool written = out.open(QIODevice::WriteOnly | QIODevice::Truncate) && out.write(head) == head.size() &&
                             out.write(body) == body.size() && out.flush();
        out.close();
        if (!written) {
            // without the rest the part stays in the batch as it is, marker included: sent
            // again, the bridge skips what it confirmed
            const QString why = out.errorString();
            QFile::remove(name);
            // The handler below appends this message to the error and clears restFile.
            throw EInOutError(QStringLiteral("Cannot write %1: %2").arg(name, why));
        }
        restFile = name;
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TGetPostPhp.PostScriptToBridge()"));
        // An exception's text is appended to any error already recorded.
        errorOrMessages = errorOrMessages.isEmpty() ? QString::fromUtf8(e.what())
                                                    : errorOrMessages + QLatin1Char('\n') + QString::fromUtf8(e.what());
        Posted = false;
        restFile.clear();
    }
}

// Posts one block whole, normalized without the semicolon rule. It returns true only with no
// transport error and a reply of exactly "0". Messages are appended to, except after an exception,
// which replaces them.
bool TGetPostPhp::PostBlock(const QByteArray& block, const QString& url, QString& messages, const QString& hash)
{
    cancelled_ = false;
    transfer_.Abort = false;
    transfer_.BytesDone = 0;
    Posted = false;
    try {
        const QString send = NormalizeBridgeBlock(QString::fromUtf8(block), false);
        TPostHttpThread thread(&transfer_, url);
        thread.start();
        thread.Post(hash, send.toUtf8());
        const QString text = GetStringConstant(QStringLiteral("PostingScript"));
        while (!thread.WaitDone(30)) {
            if (QCoreApplication::instance())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (!cancelled_)
                progress(text, transfer_.BytesDone, block.size());
        }
        thread.Finish();
        thread.wait();
        // A cancel throws EAbort, which the handler below turns into the abort text in messages.
        if (cancelled_)
            throw EAbort(GetSharedStringConstant(QStringLiteral("cvOperationAborted"), QStringLiteral("Operation aborted")));
        QString reply = QString::fromUtf8(thread.Result);
        reply.replace(QLatin1String("\\n"), QLatin1String("\n"));
        Posted = thread.ErrorText.isEmpty() && reply.trimmed() == QLatin1String("0");
        if (!Posted) {
            if (reply.trimmed() != QLatin1String("0"))
                messages += reply + QLatin1Char('\n');
            if (!thread.ErrorText.isEmpty())
                messages += thread.ErrorText + QLatin1Char('\n');
        }
    } catch (const std::exception& e) {
        messages = QString::fromUtf8(e.what());
        Posted = false;
    }
    return Posted;
}
