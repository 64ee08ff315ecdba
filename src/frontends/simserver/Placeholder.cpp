namespace vartoki {}
