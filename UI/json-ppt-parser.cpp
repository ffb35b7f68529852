#include "json-ppt-parser.hpp"

#include "UploadHandoutDialog.hpp"
#include "page-files.hpp"
#include "qt-wrappers.hpp"
#include "ui_UploadHandoutDialog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QLocale>

#include <algorithm>
#include <cmath>

namespace handout_reply {

QJsonObject ReplyObject(const QString &text)
{
	const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
	return doc.isObject() ? doc.object() : QJsonObject();
}

QString NumberText(double value)
{
	/* Whole numbers as integers, so 1001 never reads as "1.001e+03". */
	if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) < 9007199254740992.0)
		return QString::number(qint64(value));
	return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

QString FieldText(const QJsonObject &object, const char *key)
{
	const QJsonValue value = object.value(QLatin1String(key));
	switch (value.type()) {
	case QJsonValue::String:
		return value.toString();
	case QJsonValue::Double:
		return NumberText(value.toDouble());
	case QJsonValue::Bool:
		return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
	case QJsonValue::Null:
		return QStringLiteral("null");
	default:
		return QString();
	}
}

int ProgressPercent(const QString &progress)
{
	bool ok = false;
	const float fraction = progress.toFloat(&ok);
	if (!ok || !std::isfinite(fraction))
		return 0;
	/* Single precision throughout: 0.53 gives 52, as the service's
	 * progress always has. */
	const float percent = fraction * 100.0f;
	if (percent >= float(INT32_MAX) || percent <= float(INT32_MIN))
		return 0;
	return int(percent);
}

int DecimalOr0(const QString &text)
{
	bool ok = false;
	const int n = text.toInt(&ok, 10);
	return ok ? n : 0;
}

bool ReadDocuments(const QJsonObject &reply, std::list<ppt_list> &documents)
{
	const QJsonValue list = reply.value(QLatin1String("documents"));
	if (!list.isArray())
		return false;
	for (const QJsonValue &element : list.toArray()) {
		const QJsonObject doc = element.toObject();
		if (FieldText(doc, "id").isEmpty())
			continue;
		documents.push_back({FieldText(doc, "document_no"), FieldText(doc, "status"), FieldText(doc, "url"),
				     FieldText(doc, "original_name")});
	}
	return true;
}

QString LastSegment(const QString &text)
{
	return text.mid(text.lastIndexOf(QLatin1Char('/')) + 1);
}

QList<PPTFileNode> ReadPageList(const QString &text)
{
	QList<PPTFileNode> pages;
	for (QString line : text.split(QLatin1Char('\n'))) {
		if (line.endsWith(QLatin1Char('\r')))
			line.chop(1);
		if (line.isEmpty())
			continue;
		if (pages.size() == MaxPages)
			return {};
		pages.append({line, LastSegment(line)});
	}
	return pages;
}

} // namespace handout_reply

using namespace handout_reply;

JsonPPTParser::JsonPPTParser(UploadHandoutDialog *dialog_) : dialog(dialog_) {}

void JsonPPTParser::onPPTResult(QString text, miv_net_result kind)
{
	if (!dialog)
		return;
	switch (kind) {
	case MIV_NET_UPLOAD:
		parserUpload(ReplyObject(text));
		break;
	case MIV_NET_DELETE:
		parserDelete(ReplyObject(text));
		break;
	case MIV_NET_STATUS:
		parserUpdate(ReplyObject(text));
		break;
	case MIV_NET_LIST:
		parserList(ReplyObject(text));
		break;
	case MIV_NET_APPEND_LIST:
		parserAppendPage(ReplyObject(text));
		break;
	case MIV_NET_PAGE_LIST:
		parserImageUrl(text);
		break;
	default:
		qDebug("JsonPPTParser::onPPTResult:invalid result type.");
		break;
	}
}

void JsonPPTParser::onPPTResult(QByteArray bytes, miv_net_result kind, int pageIndex)
{
	if (!dialog)
		return;
	if (kind != MIV_NET_IMAGE) {
		qDebug("JsonPPTParser::onPPTResult:invalid result type.");
		return;
	}
	parserImage(bytes, pageIndex);
}

void JsonPPTParser::parserUpload(const QJsonObject &reply)
{
	const QString documentNo = FieldText(reply, "document_no");
	if (FieldText(reply, "result") == QLatin1String("fail")) {
		dialog->documentNo.clear();
		dialog->converting = false;
		dialog->refreshUpload();
		dialog->showMessage(QString::fromUtf8("文件格式错误"));
		return;
	}
	/* A failed transfer reaches here as an empty reply: without a number
	 * there is nothing to follow, and no status path to ask. */
	if (documentNo.isEmpty()) {
		dialog->documentNo.clear();
		dialog->converting = false;
		dialog->refreshUpload();
		dialog->showMessage(QString::fromUtf8("未知错误"));
		return;
	}
	dialog->documentNo = documentNo;
	dialog->failedPolls = 0;
	dialog->setProgressBarValue(100);
	dialog->changeToencode();
	dialog->converting = true;
	dialog->checkUploadTimeout();
	qDebug("JsonPPTParser::parserUpload");
}

void JsonPPTParser::parserDelete(const QJsonObject &reply)
{
	/* Also after a refusal: the row went at the click, and the list asked
	 * again brings back a document the service kept. */
	const bool deleted = FieldText(reply, "result") == QLatin1String("ok");
	dialog->refreshPPTList();
	if (!deleted)
		dialog->showMessage(QString::fromUtf8("删除失败"));
}

void JsonPPTParser::parserUpdate(const QJsonObject &reply)
{
	const ppt_update update{FieldText(reply, "user_id"), FieldText(reply, "status"), FieldText(reply, "url"),
				FieldText(reply, "original_name")};
	qDebug("JsonPPTParser::parserUpdate, status:%s", update.status.toUtf8().constData());

	/* A failed, cut or unreadable reply says nothing about the document:
	 * while it is followed, the poll's next tick asks again, as after a
	 * time-out, until too many in a row end the follow-up. */
	if (update.status.isEmpty() && dialog->converting && dialog->failedPolls < MaxFailedPolls) {
		dialog->failedPolls++;
		return;
	}
	dialog->failedPolls = 0;

	if (update.status == QLatin1String("0")) {
		dialog->setProgressBarValue(ProgressPercent(FieldText(reply, "progress")));
		return;
	}

	dialog->converting = false;
	if (update.status == QLatin1String("1")) {
		dialog->listUserId = DecimalOr0(update.user_id);
		dialog->refreshUpload();
		dialog->refreshPPTList();
		dialog->focusOnNewPPT(update.url, false);
		qDebug("convert success.");
		return;
	}

	const char *message = "未知错误";
	if (update.status == QLatin1String("2"))
		message = "转码失败";
	else if (update.status == QLatin1String("3"))
		message = "文件删除状态";
	else if (update.status == QLatin1String("-1"))
		message = "不存在此文档 id";
	dialog->refreshUpload();
	/* Whatever the follow-up learnt, the service may hold the upload:
	 * the list shows what it has. */
	dialog->refreshPPTList();
	dialog->showMessage(QString::fromUtf8(message));
}

void JsonPPTParser::parserList(const QJsonObject &reply)
{
	dialog->ui->progressBarMiddleButton->hide();
	dialog->ui->loadingWidget_2->hide();
	std::list<ppt_list> documents;
	/* No list at all (an error page, a cut or refused reply) is not an
	 * empty one. */
	if (!ReadDocuments(reply, documents)) {
		dialog->showListFailed();
		return;
	}
	for (ppt_list &doc : documents)
		dialog->documentList.push_front(doc);
	dialog->loadFirstPage();
}

void JsonPPTParser::parserAppendPage(const QJsonObject &reply)
{
	/* Before the rows: adding them may ask for the next page at once. */
	dialog->ui->listWidget->setEnabled(true);
	dialog->ui->loadingWidget_2->hide();
	std::list<ppt_list> documents;
	if (!ReadDocuments(reply, documents)) {
		/* The page counts as not asked for, so the next scroll to the
		 * end asks again. */
		dialog->listPage = std::max(1, dialog->listPage - 1);
		dialog->showListFailed();
		return;
	}
	dialog->appendListPage(documents);
}

void JsonPPTParser::parserImageUrl(QString text)
{
	dialog->getImageList(text);
}

void JsonPPTParser::parserImage(QByteArray bytes, int pageIndex)
{
	/* A late picture of a page the lecturer has turned away from. */
	if (pageIndex != dialog->pageIndex)
		return;

	const QImage image = DecodePagePicture(bytes);
	if (!image.isNull()) {
		dialog->showImage(QPixmap::fromImage(image));
		return;
	}

	QPointer<UploadHandoutDialog> alive = dialog;
	ZIZMessageBox::information(dialog, QString::fromUtf8("米沃拉"), QString::fromUtf8("ppt加载失败,请重试."));
	if (alive)
		alive->ui->loadingWidget->hide();
}
