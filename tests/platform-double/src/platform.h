// The platform's HTTP side: scripted rules first, then the default replies
// built from the catalogue, the documents and the login-page variant.
// Called from the cpp-httplib threads and the raw listener's worker threads;
// all state sits behind one mutex. Publishing to the Bayeux server goes
// through a callback that queues onto the Qt thread.
#pragma once

#include "common.h"
#include "record_store.h"

#include <QSet>

#include <functional>
#include <mutex>
#include <vector>

struct Ports {
	int http = 8080;
	int foreign = 8081;
	int raw = 8082;
	int ws = 9000;
	int wss = 9001;
	int control = 8090;
	int rtmp = 1935;
};

class Platform {
public:
	Platform(RecordStore *store, const QString &dataDir, const QString &recordDir, const QString &scenarioFile);

	void setPorts(const Ports &p);
	Ports ports() const;
	QString settingsSection() const;

	// Records the request, then answers it.
	HttpReply handle(HttpRequest &req);

	// Control calls. Each returns an empty text on success, else what was wrong.
	QString reset();
	QString addRules(const QJsonValue &rules);
	QString setLoginPage(const QJsonObject &page);
	QString setCatalogue(const QByteArray &jsonText);
	QString setDocuments(const QJsonValue &docs);

	std::function<void(const QString &channel, const QJsonObject &data)> publish;
	QString dataDir() const { return dataDir_; }

private:
	struct Rule {
		QString method, path, queryContains, bodyContains, listener;
		bool strictAuth = false;
		HttpReply reply;
		QString file; // relative to the data folder, read when used
		int times = -1; // -1: forever
	};
	struct Activity {
		QJsonObject obj;
		QByteArray raw; // as written in the catalogue, so types and spelling survive
	};
	struct Document {
		int id = 0;
		QString no;
		QString name;
		int polls = 0;
		bool done = false;
		int pages = 3;
	};
	struct LoginPage {
		QString variant = "normal"; // normal, never, foreign, permission
		int delayMs = 0;
		QString token = "T0K3N-1001", id = "1001", nickname = QString::fromUtf8("王老师"), avatar, uid = "M1001";
	};

	QString loadScenarioLocked();
	QString loadCatalogueLocked(const QByteArray &text);
	void defaultDocumentsLocked();
	QString parseRule(const QJsonObject &o, Rule *r) const;
	bool ruleMatches(const Rule &r, const HttpRequest &req) const;
	QByteArray expand(QByteArray text) const;
	QByteArray host() const;
	QByteArray foreignHost() const;
	QString storeUpload(const QString &folder, const QByteArray &filename, const QByteArray &data);

	HttpReply defaultReply(HttpRequest &req);
	HttpReply signIn(const HttpRequest &req);
	HttpReply courseList(const HttpRequest &req);
	HttpReply courseDelete(const HttpRequest &req, const QString &id);
	HttpReply courseCheck(const QString &id);
	HttpReply logUpload(const HttpRequest &req);
	HttpReply comment(const HttpRequest &req, const QString &aid);
	HttpReply docUpload(const HttpRequest &req);
	HttpReply docStatus(const QString &no);
	HttpReply docList(const HttpRequest &req);
	HttpReply docDelete(const QString &no);
	HttpReply docPages(const QString &no);
	HttpReply bridgePage(const HttpRequest &req);
	HttpReply feed();

	RecordStore *store_;
	QString dataDir_, recordDir_, scenarioFile_;
	Ports ports_;

	mutable std::mutex mutex_;
	std::vector<Rule> rules_; // newest last
	std::vector<Activity> catalogue_;
	std::vector<Document> documents_;
	int nextDocument_ = 1;
	LoginPage login_;
	QString updateScenario_ = "default";
	QString feedScenario_ = "default";
	QSet<QByteArray> tokens_;
};
