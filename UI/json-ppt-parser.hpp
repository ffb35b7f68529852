#pragma once

/* The document service's replies and what the hand-out dialog does with
 * each. Every JSON reply is one object whose fields are read as text (see
 * FieldText); the page list is plain text, one picture address a line.
 *
 * The parser belongs to the dialog's document client and is deleted with
 * it; it keeps nothing between replies. GUI thread only. */

#include "handout-records.hpp"

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QString>

#include <list>

class UploadHandoutDialog;

namespace handout_reply {

/* A page list of more pages than this counts as a failed fetch. */
constexpr int MaxPages = 1000;

/* Status replies in a row that may fail (or be unreadable) and be asked
 * again while a conversion is followed; the next one ends it. */
constexpr int MaxFailedPolls = 3;

/* The reply's JSON object; an empty one for anything else (an empty or cut
 * body, an array, a bare value). */
QJsonObject ReplyObject(const QString &text);

/* A field as text: a string unchanged, a number in its shortest form that
 * reads back the same (a whole number without fraction or exponent), true,
 * false and null as those words; empty when missing or an object or array. */
QString FieldText(const QJsonObject &object, const char *key);
QString NumberText(double value);

/* "progress" as whole percent: read in single precision (0 when it is no
 * number), times 100 in single precision, truncated. */
int ProgressPercent(const QString &progress);

/* A decimal integer, 0 when the text is none. */
int DecimalOr0(const QString &text);

/* The list page's documents with a non-empty "id", in array order; false
 * (and nothing) when "documents" is no array. */
bool ReadDocuments(const QJsonObject &reply, std::list<ppt_list> &documents);

/* The page list's pages in file order: one per non-empty line, a CR at the
 * line's end dropped. Empty when it holds more than MaxPages. */
QList<PPTFileNode> ReadPageList(const QString &text);

/* The text after the last "/" (all of it without one). */
QString LastSegment(const QString &text);

} // namespace handout_reply

class JsonPPTParser : public QObject {
	Q_OBJECT

public:
	/* `dialog` is not owned; the client that owns the parser goes before
	 * the dialog does. */
	explicit JsonPPTParser(UploadHandoutDialog *dialog);

	/* A text reply of any kind but the page image. */
	void onPPTResult(QString text, miv_net_result kind);
	/* A page image's bytes; `pageIndex` is the page it was asked for. */
	void onPPTResult(QByteArray bytes, miv_net_result kind, int pageIndex);

	void parserUpload(const QJsonObject &reply);
	void parserDelete(const QJsonObject &reply);
	void parserUpdate(const QJsonObject &reply);
	void parserList(const QJsonObject &reply);
	void parserAppendPage(const QJsonObject &reply);
	void parserImageUrl(QString text);
	void parserImage(QByteArray bytes, int pageIndex);

private:
	QPointer<UploadHandoutDialog> dialog;
};
