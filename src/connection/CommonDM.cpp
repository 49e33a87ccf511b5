// The common data module: SQL execution with reconnect-and-retry and common data set events.
#include "CommonDM.h"

#include "uConnectionState.h"
#include "uCustomManagerSettings.h"
#include "uDBUtils.h"
#include "uDBUtilsDataSet.h"
#include "uExceptionLog.h"
#include "uMainDataConnection.h"
#include "uMessageUtils.h"
#include "uMyConnection.h"
#include "uSharedConstants.h"

TdmCommonData::TdmCommonData() = default;
TdmCommonData::~TdmCommonData() = default;

TMyConnection* TdmCommonData::DefaultConnection()
{
    TMainDataConnection* main = MainDataConnection();
    return main ? main->Connection() : nullptr;
}

bool TdmCommonData::IsConnectionLostError(const std::exception& e)
{
    return ::IsConnectionLostError(e);
}

void TdmCommonData::RunWithRetry(TCustomMyDataSet* dataSet, TOpKind kind, bool anyConnection, bool repeatable,
                                 bool singleStatement, const std::function<void()>& op)
{
    int retries = 0;
    for (;;) {
        TMyConnection* conn = dataSet->Connection;
        if (!conn)
            throw EDatabaseError(QStringLiteral("%1: no connection").arg(dataSet->Name));
        bool attempted = false;
        try {
            if (!conn->Connected()) {
                ConnectWithSession(*conn);
            } else if (ConnectionDroppedWhileIdle(*conn)) {
                // closed by the server while idle: nothing of this operation was sent yet
                conn->Disconnect();
                throw EMySqlError(QStringLiteral("MySQL server has gone away"), 2006, QStringLiteral("HY000"));
            }
            attempted = true;
            op();
            return;
        } catch (const Exception& e) {
            const auto* my = dynamic_cast<const EMySqlError*>(&e);
            const bool lost = my && IsConnectionLostCode(my->ErrorCode());
            // Did the operation reach the server? Only "gone away" of an operation of one
            // statement (or a failed connect) says it did not; an operation of several
            // statements (a post with its refresh) may have run its first one.
            const bool reachedServer = attempted && !(lost && IsNotSentCode(my->ErrorCode()) && singleStatement);
            if (lost && conn->Connected())
                conn->Disconnect();   // a dead session is never used again

            if (StoreConnectionState != scsConnected) {
                if (kind == TOpKind::Write)
                    throw;   // a write that did not happen is never reported as done
                return;      // a read simply did not happen; the caller tests Active()
            }
            if (++retries > 5)
                throw;
            TMainDataConnection* main = MainDataConnection();
            const bool onStore = main && conn == main->ZConnection1();
            if (!anyConnection && !onStore)
                throw;
            if (!lost)
                throw;
            if (reachedServer && !repeatable)
                throw;   // the server may have applied it: the caller decides
            if (onStore) {
                main->SilentReconnectDB();
                if (!main->ConnectionReady()) {
                    if (kind == TOpKind::Write)
                        throw;
                    return;
                }
            }
            // another connection connects again (with its session) on the next attempt
        }
    }
}

void TdmCommonData::OpenDataSet(TCustomMyDataSet* dataSet)
{
    if (StoreConnectionState < scsReconnecting)
        return;
    if (!dataSet->Connection || dataSet->Connection->Name == QLatin1String("tempConnection"))
        dataSet->Connection = DefaultConnection();
    dataSet->Options.EnableBoolean = false;
    const bool repeatable = dynamic_cast<TMyTable*>(dataSet) != nullptr || IsRepeatableStatement(dataSet->SQL);
    RunWithRetry(dataSet, repeatable ? TOpKind::Read : TOpKind::Write, false, repeatable, false, [dataSet] {
        if (dataSet->Active())
            dataSet->Close();
        dataSet->Open();
    });
}

void TdmCommonData::ExecQuery(TCustomMyDataSet* query)
{
    if (!query->Connection)
        query->Connection = DefaultConnection();
    const bool repeatable = IsRepeatableStatement(query->SQL);
    RunWithRetry(query, repeatable ? TOpKind::Read : TOpKind::Write, true, repeatable, true, [query] { query->Execute(); });
}

void TdmCommonData::PostDataSet(TCustomMyDataSet* dataSet)
{
    RunWithRetry(dataSet, TOpKind::Write, false, false, false, [dataSet] { dataSet->Post(); });
}

void TdmCommonData::RefreshDataSet(TCustomMyDataSet* dataSet)
{
    const bool repeatable = dynamic_cast<TMyTable*>(dataSet) != nullptr || IsRepeatableStatement(dataSet->SQL);
    RunWithRetry(dataSet, repeatable ? TOpKind::Read : TOpKind::Write, false, repeatable, false, [dataSet] {
        if (dataSet->Active())
            dataSet->Refresh();
        else
            dataSet->Open();
    });
}

qint64 TdmCommonData::ExecCustomSQL(const QString& sql, TMyConnection* connection)
{
    try {
        TMyQuery q;
        q.Connection = connection ? connection : DefaultConnection();
        q.SQL = PrepareSQL(sql);
        ExecQuery(&q);
        return q.RowsAffected();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("TdmCommonData.ExecCustomSQL() SQL: ") + sql);
        throw;
    }
}

qint64 TdmCommonData::ExecSQLFromBuilder(const QString& text, TMyConnection* connection)
{
    if (text.isEmpty())
        return 0;
    return ExecCustomSQL(text, connection);
}

qint64 TdmCommonData::ExecSQLUncaptured(const QString& sql, TMyConnection* connection)
{
    TBatchCaptureSuspender suspend;
    TMyQuery q;
    q.Connection = connection ? connection : DefaultConnection();
    if (!q.Connection)
        throw EDatabaseError(QStringLiteral("No store connection"));
    if (!q.Connection->Connected())
        ConnectWithSession(*q.Connection);
    q.SQL = sql;
    return q.Execute();
}

QVariant TdmCommonData::GetSQLValue(const QString& sql, TMyConnection* connection)
{
    TMyQuery q;
    q.Connection = connection ? connection : DefaultConnection();
    q.SQL = PrepareSQL(sql);
    OpenDataSet(&q);
    if (!q.Active() || q.IsEmpty() || q.FieldCount() == 0)
        return QVariant();
    return q.Fields(0)->Value();
}

QVariantList TdmCommonData::GetSQLColumnValues(const QString& sql, TMyConnection* connection)
{
    TMyQuery q;
    q.Connection = connection ? connection : DefaultConnection();
    q.SQL = PrepareSQL(sql);
    OpenDataSet(&q);
    QVariantList values;
    if (!q.Active() || q.FieldCount() == 0)
        return values;
    values.reserve(q.RecordCount());
    for (q.First(); !q.Eof(); q.Next())
        values << q.Fields(0)->Value();
    return values;
}

QVariant TdmCommonData::OpenScalar(const QString& sql, TMyConnection* connection)
{
    TMyConnection* c = connection ? connection : DefaultConnection();
    if (!c)
        throw EDatabaseError(QStringLiteral("No store connection"));
    if (!c->Connected())
        ConnectWithSession(*c);
    return c->GetValue(sql);
}

// ---- common data set events -------------------------------------------------------------

const TDataSetEvents* TdmCommonData::Saved(TDataSet* dataSet) const
{
    try {
        auto it = savedEvents_.constFind(dataSet);
        return it == savedEvents_.constEnd() ? nullptr : it->get();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("FindSavedDataSetInMap(TargetDataSet : TDataSet)"));
        return nullptr;
    }
}

void TdmCommonData::HookCommonDataSetEvents(const std::vector<TDataSet*>& dataSets)
{
    for (TDataSet* ds : dataSets) {
        auto* my = dynamic_cast<TCustomMyDataSet*>(ds);
        if (!my || (my->Tag & 4))
            continue;
        my->Options.EnableBoolean = false;
        my->Options.RequiredFields = true;
        if (my->OnPostError || my->OnUpdateError || my->OnDeleteError || my->AfterOpen || my->OnNewRecord ||
            my->BeforePost || my->OnBeforeBindingFields) {
            auto saved = std::make_shared<TDataSetEvents>();
            saved->OnPostError = my->OnPostError;
            saved->OnUpdateError = my->OnUpdateError;
            saved->OnDeleteError = my->OnDeleteError;
            saved->AfterOpen = my->AfterOpen;
            saved->OnNewRecord = my->OnNewRecord;
            saved->BeforePost = my->BeforePost;
            saved->OnBeforeBindingFields = my->OnBeforeBindingFields;
            savedEvents_.insert(ds, saved);
        }
        auto errorHandler = [this](const char* context, auto member) {
            return [this, context, member](TDataSet& d, const std::exception& e, TDataAction& action) {
                try {
                    if (const TDataSetEvents* s = Saved(&d); s && s->*member)
                        (s->*member)(d, e, action);
                } catch (const std::exception& inner) {
                    LogException(inner, QLatin1String(context));
                }
                action = TDataAction::daFail;   // the error always reaches the caller
            };
        };
        my->OnPostError = errorHandler("TdmCommonData.CommonOnPostError()", &TDataSetEvents::OnPostError);
        my->OnDeleteError = errorHandler("TdmCommonData.CommonOnDeleteError()", &TDataSetEvents::OnDeleteError);
        my->OnUpdateError = [this](TDataSet& d, const std::exception& e, TUpdateKind k, TUpdateAction& action) {
            try {
                if (const TDataSetEvents* s = Saved(&d); s && s->OnUpdateError)
                    s->OnUpdateError(d, e, k, action);
            } catch (const std::exception& inner) {
                LogException(inner, QStringLiteral("TdmCommonData.CommonOnUpdateError()"));
            }
            action = TUpdateAction::uaFail;
        };
        auto notifyHandler = [this](const char* context, TDataSetEvents::TNotify TDataSetEvents::*member,
                                    std::function<void(TDataSet&)> then) {
            return [this, context, member, then](TDataSet& d) {
                try {
                    if (const TDataSetEvents* s = Saved(&d); s && s->*member)
                        (s->*member)(d);
                    then(d);
                } catch (const std::exception& e) {
                    LogException(e, QLatin1String(context));
                }
            };
        };
        my->AfterOpen = notifyHandler("TdmCommonData.CommonAfterOpen()", &TDataSetEvents::AfterOpen, [](TDataSet& d) {
            for (int i = 0; i < d.FieldCount(); ++i) {
                d.Fields(i)->Required = false;
                d.Fields(i)->ReadOnly = false;
            }
        });
        my->OnNewRecord = notifyHandler("TdmCommonData.CommonOnNewRecord()", &TDataSetEvents::OnNewRecord, [](TDataSet& d) {
            for (int i = 0; i < d.FieldCount(); ++i) {
                TField* f = d.Fields(i);
                if (!f->IsNull() || f->FieldName.endsWith(QLatin1String("_id"), Qt::CaseInsensitive) ||
                    f->DefaultExpression.isEmpty())
                    continue;
                try {
                    QVariant v;
                    GetFieldDefaultValue(f, v);
                    f->SetValue(v);
                } catch (const std::exception&) {
                    // a default that does not fit leaves the field empty
                }
            }
        });
        my->BeforePost = notifyHandler("TdmCommonData.CommonOnNewRecord()", &TDataSetEvents::BeforePost,
                                       [](TDataSet& d) { FillRequiredDefaults(&d); });
        my->OnBeforeBindingFields =
            notifyHandler("TdmCommonData.CommonOnNewRecord()", &TDataSetEvents::OnBeforeBindingFields, [](TDataSet&) {});
    }
}

void TdmCommonData::UnhookCommonDataSetEvents(const std::vector<TDataSet*>& dataSets)
{
    for (TDataSet* ds : dataSets)
        savedEvents_.remove(ds);
}

TdmCommonData& dmCommonData()
{
    static TdmCommonData data;
    return data;
}

int ShowConnectionErrorDialog(bool showIgnore, bool autoTaskMode)
{
    try {
        TCustomManagerSettings* s = ManagerSettings();
        s->SetBool(QStringLiteral("AppTermNorm"), true);
        s->Save();
    } catch (const std::exception& e) {
        LogException(e, QStringLiteral("ShowConnectionErrorDialog()"));
    }
    const QString text = LastConnectionError() + u'\n' +
                         GetSharedStringConstant(QStringLiteral("cvConnectionError"),
                                                 QStringLiteral("Unable to connect to remote database."));
    QStringList captions;
    TMsgDlgButtons buttons;
    std::unique_ptr<TTimedButtonInfo> timed;
    captions << GetSharedStringConstant(QStringLiteral("cvOpenPreferences"), QStringLiteral("Open Preferences"))
             << GetSharedStringConstant(QStringLiteral("cvCloseProgram"), QStringLiteral("Close Program"));
    if (showIgnore) {
        buttons = {mbYes, mbNo, mbCancel};
        captions << GetSharedStringConstant(QStringLiteral("cvIgnore"), QStringLiteral("Ignore"));
    } else if (autoTaskMode) {
        buttons = {mbYes, mbNo, mbCancel};
        captions << GetSharedStringConstant(QStringLiteral("cvMessageButtonSetPrefix"), QStringLiteral("Set Prefix"));
        timed = std::make_unique<TTimedButtonInfo>(captions.constLast(), 30);
    } else {
        buttons = {mbYes, mbNo};
    }
    int result = MessageDlgEx(text, mtConfirmation, buttons, captions, 50, {}, timed.get());
    if (result == mrYes || (result == mrCancel && autoTaskMode && !showIgnore)) {
        // the Preferences are not part of the program yet
        ShowMessageInfo(GetSharedStringConstant(QStringLiteral("cvPreferencesNotAvailable"),
                                                QStringLiteral("The Preferences are not available yet.")));
        result = mrCancel;
    }
    return result;
}
