#ifndef BAYEUXCPP_CLASSMETHODWRAPPER_H
#define BAYEUXCPP_CLASSMETHODWRAPPER_H

namespace BayeuxCpp {

// Binds a transport to its client: the object and the member function that
// receives each event. Deleting it detaches the transport.
template <typename ClassType, typename MethodType, typename ArgumentType> class ClassMethodWrapper {
public:
	ClassMethodWrapper(ClassType *object, MethodType method) : _object(object), _method(method) {}

	ClassType *object() const { return _object; }
	MethodType method() const { return _method; }
	void invoke(ArgumentType *argument) const { (_object->*_method)(argument); }

private:
	ClassType *_object;
	MethodType _method;
};

} // namespace BayeuxCpp

#endif
