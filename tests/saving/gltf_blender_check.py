# Imports a glTF material in Blender and checks that its maps are found and
# bound: base colour into the shader's Base Color, normals through a Normal
# Map node into its Normal, occlusion into the glTF output group.
# Usage: blender -b --factory-startup --python THIS -- FILE.gltf MATERIAL COLOUR NORMAL OCCLUSION
import os
import sys

import bpy
import numpy

# Debian's Blender 3.4 importer still names numpy.bool, which numpy 1.24
# took away; give it back the alias it means (the builtin bool).
if "bool" not in numpy.__dict__:
    numpy.bool = bool

gltf, name, colour, normal, occlusion = sys.argv[sys.argv.index("--") + 1:]
problems = []

for obj in list(bpy.data.objects):
    bpy.data.objects.remove(obj)
bpy.ops.import_scene.gltf(filepath=gltf)

material = bpy.data.materials.get(name)
if material is None or not material.use_nodes:
    print("NO MATERIAL", name, [m.name for m in bpy.data.materials])
    sys.exit(1)
nodes = material.node_tree.nodes


def image_node(socket):
    """The image texture feeding `socket`, directly or through one node."""
    for link in socket.links:
        node = link.from_node
        if node.type == "TEX_IMAGE":
            return node
        for inner in node.inputs:
            for inner_link in inner.links:
                if inner_link.from_node.type == "TEX_IMAGE":
                    return inner_link.from_node
    return None


def check(what, node, file):
    if node is None or node.image is None:
        problems.append(what + ": no image bound")
        return
    path = bpy.path.abspath(node.image.filepath)
    if os.path.basename(path) != file:
        problems.append("%s: bound %s, not %s" % (what, path, file))
    if not os.path.isfile(path):
        problems.append(what + ": file not found " + path)
    if node.image.size[0] == 0:
        problems.append(what + ": image not loaded")


bsdf = next((n for n in nodes if n.type == "BSDF_PRINCIPLED"), None)
if bsdf is None:
    problems.append("no Principled BSDF")
else:
    check("base colour", image_node(bsdf.inputs["Base Color"]), colour)
    normal_links = bsdf.inputs["Normal"].links
    if not normal_links or normal_links[0].from_node.type != "NORMAL_MAP":
        problems.append("normal: no Normal Map node")
    else:
        check("normal", image_node(normal_links[0].from_node.inputs["Color"]), normal)
# The importer keeps occlusion in a group of its own, named for glTF.
occlusion_node = None
for n in nodes:
    if n.type == "GROUP" and "Occlusion" in n.inputs:
        occlusion_node = image_node(n.inputs["Occlusion"])
check("occlusion", occlusion_node, occlusion)

for p in problems:
    print("PROBLEM", p)
print("CHECKED", len(problems), "problems")
sys.exit(1 if problems else 0)
