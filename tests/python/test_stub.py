"""The type stub names every public name of the module, with the same arguments."""
import ast
import inspect
import os
import re

import zova_encoder_py as z

STUB = os.path.join(os.path.dirname(__file__), os.pardir, os.pardir, "python",
                    "zova_encoder_py.pyi")
SPECIAL = {"__init__", "__iter__", "__next__", "__len__", "__enter__", "__exit__"}


def stub_tree():
    """{name: node} of the stub's top level, and {class: {method: node}}."""
    tree = ast.parse(open(STUB).read())
    top = {n.name: n for n in tree.body if isinstance(n, (ast.FunctionDef, ast.ClassDef))}
    members = {name: {n.name: n for n in node.body if isinstance(n, ast.FunctionDef)}
               for name, node in top.items() if isinstance(node, ast.ClassDef)}
    return top, members


def public(names):
    return {n for n in names if not n.startswith("_") or n in SPECIAL}


def bound_arguments(function):
    """Argument names of the first signature in a pybind11 docstring, without self."""
    lines = [line for line in (function.__doc__ or "").splitlines() if "(" in line]
    names = re.findall(r"(\w+): ", lines[0].split("(", 1)[1]) if lines else []
    return [n for n in names if n != "self"]


def stub_arguments(node):
    names = [a.arg for a in node.args.args + node.args.kwonlyargs]
    return [n for n in names if n != "self"]


def test_stub_covers_every_public_name():
    top, members = stub_tree()
    assert public(dir(z)) <= set(top), "module names missing from the stub"
    for name in public(dir(z)):
        cls = getattr(z, name)
        if not inspect.isclass(cls):
            continue
        names = public(vars(cls))
        if "__init__(self: " not in (cls.__init__.__doc__ or ""):
            names.discard("__init__")  # no constructor: made by the module only
        missing = names - set(members[name])
        assert not missing, f"{name}: {sorted(missing)} missing from the stub"


def test_stub_arguments_match_the_bindings():
    top, members = stub_tree()
    checked = 0
    for name, node in top.items():
        if isinstance(node, ast.FunctionDef):
            targets = [(getattr(z, name), node)]
        else:
            targets = [(getattr(getattr(z, name), m), n) for m, n in members[name].items()
                       if m != "__exit__"]
        for function, stub_node in targets:
            bound = bound_arguments(function)
            if bound:
                assert bound == stub_arguments(stub_node), (name, stub_node.name)
                checked += 1
    assert checked  # the docstrings still carry signatures
