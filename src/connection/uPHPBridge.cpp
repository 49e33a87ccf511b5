// The PHP bridge protocol on libcurl.
#include "uPHPBridge.h"

#include "uAnsiCodePage.h"
#include "uDBUtilsConnection.h"
#include "uExceptionLog.h"
#include "uExceptions.h"
#include "uMessageUtils.h"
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

#include <curl/curl.h>
#include <zlib.h>

namespace uPHPBridge_detail {

const QString kDelimiter = QStringLiteral("/*DELIMITER*/");
const QString kMarkerStart = QStringLiteral("/*BRIDGEBLOCK:");

qint64 nowMs()
{
    static QElapsedTimer clock;
    static std::once_flag once;
    std::call_once(once, [] { clock.start(); });
    return clock.elapsed();
}

struct TXfer {
    TBridgeTransfer* transfer;
    qint64 lastActivity = 0;
    curl_off_t lastBytes = -1;
    qint64 base = 0;   // bytes counted before this request
    bool timedOut = false;
};

int xferinfo(void* p, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow)
{
    auto* x = static_cast<TXfer*>(p);
    if (x->transfer->Abort)
        return 1;
    const curl_off_t bytes = dlnow + ulnow;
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
    curl_easy_setopt(c, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    if (transfer->IgnoreContentLength)
        curl_easy_setopt(c, CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    if (transfer->Setup)
        transfer->Setup(client);
}

// Runs the request; the error text ("" on success).
QString perform(TCurlHTTPClient& client, TBridgeTransfer* transfer, QByteArray* body)
{
    CURL* c = client.Handle();
    TXfer x{transfer};
    x.base = transfer->BytesDone;
    x.lastActivity = nowMs();
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &xferinfo);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &x);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(30000));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &writeBytes);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, body);
    const CURLcode rc = curl_easy_perform(c);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, nullptr);
    if (rc == CURLE_OK)
        return QString();
    if (rc == CURLE_ABORTED_BY_CALLBACK && x.timedOut)
        return QString::fromUtf8(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT));
    if (rc == CURLE_ABORTED_BY_CALLBACK)
        return GetSharedStringConstant(QStringLiteral("cvOperationAborted"), QStringLiteral("Operation aborted"));
    return errorBuffer[0] ? QString::fromUtf8(errorBuffer) : QString::fromUtf8(curl_easy_strerror(rc));
}

QString fillTemplate(const QString& urlTemplate, const QString& name, int index)
{
    QString url = urlTemplate;
    const qsizetype s = url.indexOf(QLatin1String("%s"));
    if (s >= 0)
        url.replace(s, 2, QString::fromLatin1(QUrl_percentEncoding(name)));
    const qsizetype d = url.indexOf(QLatin1String("%d"));
    if (d >= 0)
        url.replace(d, 2, QString::number(index));
    return url;
}

QString newToken()
{
    QString token;
    for (int i = 0; i < 4; ++i)
        token += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
    return token;
}

} // namespace uPHPBridge_detail

// ---- small routines ----------------------------------------------------------------------------

QString BridgeHash(const QString& login, const QString& password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(UnicodeToAnsi(login) + UnicodeToAnsi(password), QCryptographicHash::Md5).toHex());
}

QString BridgeBlockMarker(const QString& token)
{
    return uPHPBridge_detail::kMarkerStart + token + QLatin1String("*/;") + uPHPBridge_detail::kDelimiter;
}

bool IsBridgeBlockMarker(const QString& line)
{
    return line.trimmed().startsWith(uPHPBridge_detail::kMarkerStart);
}

TBridgeSqlReply ParseBridgeSqlReply(const QByteArray& reply)
{
    TBridgeSqlReply r;
    QString head = QString::fromUtf8(reply.left(8192));
    head.remove(QStringLiteral("{2C6ADA679885438688E6C9329B347146}"));
    const QStringList lines = head.split(QLatin1Char('\n'));
    if (lines.size() < 2) {
        r.Error = GetSharedStringConstant(QStringLiteral("cvEmptyResultset"), QStringLiteral("Empty resultset"));
        return r;
    }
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
    if (status == 0 && s + 1 < lines.size() - 1) {
        const QString header = lines[s + 1].trimmed();
        if (header.contains(QLatin1Char('|'))) {
            const QStringList f = header.split(QLatin1Char('|'));
            bool ok = false;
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
                r.Error = GetSharedStringConstant(QStringLiteral("cvEmptyResultset"), QStringLiteral("Empty resultset"));
        } else {
            r.Gzip = header.toInt() == 1;
            // the dump's bytes begin after the line feed that ends the header line
            qsizetype pos = 0;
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
    const QString twice = kDelimiter + QLatin1Char(';') + kDelimiter;
    while (text.contains(twice))
        text.replace(twice, kDelimiter);
    static const QRegularExpression split(QStringLiteral("/\\*DELIMITER\\*/\\r?\\n;/\\*DELIMITER\\*/"));
    while (text.contains(split))
        text.replace(split, kDelimiter);
    if (allRules) {
        const QString semi = QLatin1Char(';') + kDelimiter;
        while (text.contains(semi))
            text.replace(semi, kDelimiter);
    }
    return text;
}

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

bool GunzipFile(const QString& gzFile, const QString& outFile, QString* error)
{
    gzFile_s* in = gzopen(QFile::encodeName(gzFile).constData(), "rb");
    if (!in) {
        if (error)
            *error = QStringLiteral("Cannot open %1").arg(gzFile);
        return false;
    }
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
    if (!ok)
        QFile::remove(outFile);
    return ok;
}
