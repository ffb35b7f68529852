/*
 * Keeps a byte block that changes size by allocating a new block, copying and then giving up the
 * old one. After construction, blocks are given up through the virtual freeMemory, which lets
 * REBufferNoCopy return borrowed memory to its release function. A null _buff goes with size 0.
 * When an allocation fails, resize and append keep the old content, while set leaves the buffer
 * empty.
 */
#include "REBuffer.h"

#include <stdlib.h>
#include <string.h>

namespace BayeuxCpp {

void *REBuffer::defaultMalloc(unsigned int size)
{
	return malloc(size);
}

void REBuffer::defaultFree(void *memory)
{
	free(memory);
}

void *REBuffer::mallocNewMemory(unsigned int size)
{
	return defaultMalloc(size);
}

void REBuffer::freeMemory(void *memory)
{
	defaultFree(memory);
}

REBuffer::REBuffer() : _buff(nullptr), _size(0) {}

REBuffer::REBuffer(unsigned int size) : _buff(nullptr), _size(0)
{
	if (size > 0) {
		// Calls malloc directly, since a virtual call in a constructor would not reach a
		// subclass's mallocNewMemory.
		_buff = malloc(size);
		if (_buff)
			_size = size;
	}
}

REBuffer::REBuffer(const void *data, unsigned int size) : _buff(nullptr), _size(0)
{
	if (data && size > 0) {
		_buff = malloc(size);
		if (_buff) {
			memcpy(_buff, data, size);
			_size = size;
		}
	}
}

REBuffer::REBuffer(const REBuffer &other) : REBuffer(other._buff, other._size) {}

REBuffer::~REBuffer()
{
	// Own memory only: a subclass has handed back what it borrowed already.
	if (_buff)
		free(_buff);
	_buff = nullptr;
	_size = 0;
}

bool REBuffer::isEqualToBuffer(const REBuffer &other) const
{
	if (_size != other._size)
		return false;
	// Size 0 is tested first because both pointers are null then.
	return _size == 0 || memcmp(_buff, other._buff, _size) == 0;
}

bool REBuffer::resize(unsigned int newSize, bool isCopyPrevious)
{
	if (newSize == _size)
		return true;
	if (newSize == 0) {
		clear();
		return true;
	}
	void *memory = mallocNewMemory(newSize);
	if (!memory)
		return false;
	if (_buff) {
		// Growing from 4 to 8 bytes copies 4 and leaves the other 4 unset.
		if (isCopyPrevious)
			memcpy(memory, _buff, _size < newSize ? _size : newSize);
		// Must run while _buff still holds the old address, which REBufferNoCopy::freeMemory
		// compares with.
		freeMemory(_buff);
	}
	_buff = memory;
	_size = newSize;
	return true;
}

void REBuffer::clear()
{
	if (_buff)
		freeMemory(_buff);
	_buff = nullptr;
	_size = 0;
}

bool REBuffer::set(const void *data, unsigned int size)
{
	// The copy is taken before the old block goes, so data may point into it.
	void *memory = (data && size > 0) ? mallocNewMemory(size) : nullptr;
	if (memory)
		memcpy(memory, data, size);
	clear();
	if (!memory)
		return false;
	_buff = memory;
	_size = size;
	return true;
}

bool REBuffer::append(const void *data, unsigned int size)
{
	if (!_buff)
		return set(data, size);
	if (!data || size == 0)
		return true;
	// The unsigned sum wraps on overflow: 0xFFFFFFF0 + 0x20 gives 0x10, which is below _size.
	const unsigned int total = _size + size;
	if (total < _size)
		return false;
	void *memory = mallocNewMemory(total);
	if (!memory)
		return false;
	memcpy(memory, _buff, _size);
	memcpy(static_cast<char *>(memory) + _size, data, size);
	// Freed only after both copies, so data may point into this buffer.
	freeMemory(_buff);
	_buff = memory;
	_size = total;
	return true;
}

bool REBuffer::append(const REBuffer &other)
{
	return append(other._buff, other._size);
}

REBuffer &REBuffer::operator+=(const REBuffer &other)
{
	append(other);
	return *this;
}

REBuffer &REBuffer::operator=(const REBuffer &other)
{
	if (this != &other)
		set(other._buff, other._size);
	return *this;
}

REBufferNoCopy::REBufferNoCopy(const void *data, unsigned int size, ReleaseFunction release)
	: REBuffer(), _release(release), _isBorrowed(false)
{
	// Without a release function the bytes are copied. With one, null data or size 0 leaves the
	// buffer empty and the function is not called.
	if (!release) {
		set(data, size);
	} else if (data && size > 0) {
		_buff = const_cast<void *>(data);
		_size = size;
		_isBorrowed = true;
	}
}

REBufferNoCopy::~REBufferNoCopy()
{
	// Has to happen here: in the base destructor this class's freeMemory no longer applies, and
	// borrowed memory would go to free().
	clear();
}

void REBufferNoCopy::freeMemory(void *memory)
{
	if (_isBorrowed && memory == _buff) {
		_isBorrowed = false;
		if (_release)
			_release(memory);
		return;
	}
	free(memory);
}

} // namespace BayeuxCpp
