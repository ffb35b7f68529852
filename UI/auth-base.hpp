#pragma once

/* Account integrations of streaming services and their registry. Nothing
 * registers one, so the registry stays empty: the profile key "Auth"/"Type"
 * is cleaned up at close and a stream start finds no integration. GUI
 * thread only. */

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class Auth : public QObject {
	Q_OBJECT

public:
	enum class Type {
		None,
		OAuth_StreamKey,
	};

	struct Def {
		std::string service;
		Type type = Type::None;
	};

	typedef std::function<std::shared_ptr<Auth>()> create_cb;

	explicit Auth(const Def &d) : def(d) {}
	~Auth() override = default;

	inline Type type() const { return def.type; }
	inline const char *service() const { return def.service.c_str(); }

	virtual void LoadUI() {}
	virtual void OnStreamConfig() {}

	/* The first registered integration whose service name occurs in
	 * `service`; empty when none. */
	static std::shared_ptr<Auth> Create(const std::string &service);
	static Type AuthType(const std::string &service);
	static void RegisterAuth(const Def &d, create_cb create);

	/* Through the running main window's profile. */
	static void Load();
	static void Save();

protected:
	virtual void SaveInternal() = 0;
	virtual bool LoadInternal() = 0;
	virtual bool RetryLogin() = 0;

	Def def;
};
