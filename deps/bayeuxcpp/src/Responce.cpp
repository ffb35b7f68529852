/*
 * Holds the content of one transport event. Message bytes are tried as JSON and become a map or a
 * list, or else stay a raw buffer, while an error is stored as a copy. The destructor frees
 * whatever is held, so a receiver must copy what it wants to keep.
 */
#include "Responce.h"
#include "JsonParser.h"

#include <new>
#include <stdlib.h>
#include <string.h>

#include <string>

namespace BayeuxCpp {

Responce::Responce()
	: _messageList(nullptr), _messageMap(nullptr), _messageBuffer(nullptr), _error(nullptr), _type(ResponceTypeNone)
{
}

Responce::Responce(ResponceType type) : Responce()
{
	_type = type;
}

Responce::~Responce()
{
	delete _messageList;
	delete _messageMap;
	delete _messageBuffer;
	delete _error;
}

void Responce::setMessageText(const char *text)
{
	// With the terminating zero counted, an empty text has length 1 and passes the zero-length
	// check in setMessageData().
	if (text)
		setMessageData(reinterpret_cast<const unsigned char *>(text), strlen(text) + 1);
}

void Responce::setMessageData(const unsigned char *data, unsigned long length)
{
	if (!data || length == 0)
		return;
	// The text ends at the first zero among the bytes, or after the last.
	const char *bytes = reinterpret_cast<const char *>(data);
	// The bound keeps the scan inside data, which may have no zero; the string copy then supplies
	// the one the parser needs.
	const size_t textLength = strnlen(bytes, length);
	std::string text(bytes, textLength);
	JsonParser parser(text.c_str());
	// A tree the conversion refuses (too deep) is unreadable like bad text.
	if (parser.isMap()) {
		_messageMap = new (std::nothrow) REVariantMap();
		if (_messageMap && !parser.toMap(*_messageMap)) {
			delete _messageMap;
			_messageMap = nullptr;
		}
	} else if (parser.isList()) {
		_messageList = new (std::nothrow) REVariantList();
		if (_messageList && !parser.toList(*_messageList)) {
			delete _messageList;
			_messageList = nullptr;
		}
	}
	// Keeps all the bytes, also those after the first zero. Longer data is dropped, since the cast
	// to unsigned int would cut its length.
	if (!_messageMap && !_messageList && length <= 0xFFFFFFFFul)
		_messageBuffer = new (std::nothrow) REBuffer(data, static_cast<unsigned int>(length));
}

void Responce::setError(const Error &error)
{
	// Copied before the delete, as error may be the object already held here.
	Error *copy = new (std::nothrow) Error(error);
	delete _error;
	_error = copy;
}

} // namespace BayeuxCpp
