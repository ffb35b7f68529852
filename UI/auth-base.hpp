#pragma once

/* Account integrations of streaming services and their process-wide
 * registry. Nothing registers one in this client, so the registry stays
 * empty; what is live is the clean-up of the profile key "Auth"/"Type" at
 * every close and the lookup at every stream start. GUI thread. */

#include <QObject>

#include <functional>
#include <memory>
#include <string>

class Auth : public QObject {
	Q_OBJECT

protected:
	virtual void SaveInternal() = 0;
	virtual bool LoadInternal() = 0;

public:
	enum class Type {
		None,
		OAuth_StreamKey,
	};

	struct Def {
		std::string service;
		Type type;
	};

	typedef std::function<std::shared_ptr<Auth>()> create_cb;

	inline Auth(const Def &d) : def(d) {}
	virtual ~Auth() {}

	inline Type type() const { return def.type; }
	inline const char *service() const { return def.service.c_str(); }

	virtual void LoadUI() {}
	/* Called just before the stream output starts. */
	virtual void OnStreamConfig() {}
	/* Whether the integration can serve the service it was made for. */
	virtual bool IsUsable() const = 0;

	static std::shared_ptr<Auth> Create(const std::string &service);
	static Type AuthType(const std::string &service);
	static void Load();
	static void Save();

	static void RegisterAuth(const Def &d, create_cb create);

private:
	Def def;
};
