/*
 * A template list whose nodes form a ring around a head without a value, so linking and unlinking
 * need no special case at either end. Adding and copying go through append, and removal ends in
 * _deleteNode; walks stop when they are back at the head. Iterators and Node pointers stay valid
 * until their own node is removed or the list is cleared or assigned to.
 */
#ifndef BAYEUXCPP_RELIST_H
#define BAYEUXCPP_RELIST_H

#include <new>

namespace BayeuxCpp {

// A circular doubly linked list with a sentinel head. Values are copied in.
// No lock: a list is used by one thread at a time.
template <typename T> class REList {
public:
	// Kept apart from Node so that the head needs no T, and T no default constructor.
	struct Links {
		Links *next;
		Links *previous;
	};
	struct Node : Links {
		T value;
		explicit Node(const T &v) : value(v)
		{
			this->next = nullptr;
			this->previous = nullptr;
		}
	};
	typedef Node *(*NewNodeFunction)(const T &value);
	typedef void (*DeleteNodeFunction)(Node *node);

	class Iterator {
	public:
		Iterator(Links *at, const Links *head) : _at(at), _head(head) {}
		// Not for end(): the head is no Node and has no value behind its links.
		T &operator*() const { return static_cast<Node *>(_at)->value; }
		T *operator->() const { return &static_cast<Node *>(_at)->value; }
		Iterator &operator++()
		{
			// Reads the current node, so step on before removing that node.
			_at = _at->next;
			return *this;
		}
		bool operator!=(const Iterator &other) const { return _at != other._at; }
		bool operator==(const Iterator &other) const { return _at == other._at; }
		// Null at end(), so the result can be passed straight to removeNode, which ignores null.
		Node *node() const { return _at == _head ? nullptr : static_cast<Node *>(_at); }

	private:
		Links *_at;
		const Links *_head;
	};

	static Node *newNode(const T &value) { return new (std::nothrow) Node(value); }
	static void deleteNode(Node *node)
	{
		if (node)
			delete node;
	}

	REList() : _newNode(&REList::newNode), _deleteNode(&REList::deleteNode), _head(makeHead()) {}
	REList(const REList &other) : REList() { appendAll(other); }
	virtual ~REList()
	{
		clear();
		delete _head;
	}

	REList &operator=(const REList &other)
	{
		// Without this check clear would empty the source before it is copied.
		if (this != &other) {
			clear();
			appendAll(other);
		}
		return *this;
	}

	Iterator begin() const { return Iterator(_head->next, _head); }
	Iterator end() const { return Iterator(_head, _head); }

	bool isEmpty() const { return _head->next == _head; }
	bool isNotEmpty() const { return !isEmpty(); }

	// Walks the whole list; isEmpty answers the common question without that.
	unsigned int count() const
	{
		unsigned int n = 0;
		for (Links *l = _head->next; l != _head; l = l->next)
			n++;
		return n;
	}

	bool add(const T &value) { return append(value) != nullptr; }

	// Adds at the end and returns the new entry, so it can be filled in
	// place; null when it could not be made.
	Node *append(const T &value)
	{
		Node *node = _newNode(value);
		if (!node)
			return nullptr;
		node->next = _head;
		node->previous = _head->previous;
		// Reaches the old last node through _head->previous, so it must come before that link
		// changes. In an empty list that node is the head itself, which sets _head->next.
		_head->previous->next = node;
		_head->previous = node;
		return node;
	}

	Node *firstNode() const { return isEmpty() ? nullptr : static_cast<Node *>(_head->next); }

	Node *findNode(const T &value) const
	{
		for (Links *l = _head->next; l != _head; l = l->next) {
			if (static_cast<Node *>(l)->value == value)
				return static_cast<Node *>(l);
		}
		return nullptr;
	}

	bool isContaines(const T &value) const { return findNode(value) != nullptr; }

	void removeNode(Node *node)
	{
		if (!node)
			return;
		// The node must be in a list; this is not checked.
		node->previous->next = node->next;
		node->next->previous = node->previous;
		_deleteNode(node);
	}

	// Removes the first entry equal to the value; true when one was there.
	bool removeValue(const T &value)
	{
		Node *node = findNode(value);
		if (!node)
			return false;
		removeNode(node);
		return true;
	}

	void clear()
	{
		Links *l = _head->next;
		while (l != _head) {
			// Read before the node is deleted, as its links go with it.
			Links *next = l->next;
			_deleteNode(static_cast<Node *>(l));
			l = next;
		}
		_head->next = _head;
		_head->previous = _head;
	}

protected:
	void appendAll(const REList &other)
	{
		// other must be a different list: appended to itself, the list would keep growing ahead of
		// the walk.
		for (Links *l = other._head->next; l != other._head; l = l->next)
			add(static_cast<Node *>(l)->value);
	}

private:
	static Links *makeHead()
	{
		// Plain new throws instead of giving null, so _head is used unchecked everywhere else.
		Links *head = new Links;
		head->next = head;
		head->previous = head;
		return head;
	}

	NewNodeFunction _newNode;
	DeleteNodeFunction _deleteNode;
	Links *_head;
};

} // namespace BayeuxCpp

#endif
