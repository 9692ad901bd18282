// The body in 3D: the STL that mesh2solid-replay wrote, as the worker read it into triangles tinted by
// height, lit from above so the relief shows, with the refused faces drawn in red over it (they give no
// solid, so they are not in the body).
// three.js's own OrbitControls turn it (drag, one finger), zoom it (wheel, pinch) and pan it (right
// button, two fingers); the keys turn (arrows) and zoom (+ and -) it too. A frame is drawn only when
// something changed, so a large body costs nothing while it stands still.
import * as THREE from 'three';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';

export const bodyView = (function () {
  let renderer = null;
  let scene = null;
  let camera = null;
  let controls = null;
  let content = null;   // the body and the refused faces, scaled in Z together about the base
  let marker = null;    // the picked refused face's outline
  let refusedFaces = [];
  let offset = [0, 0, 0];
  let framePending = false;
  let home = null;
  let heights = null;   // the surface's lowest and highest Z in the script's coordinates, for the legend
  let firstFrame = null;

  function requestFrame() {
    if (framePending || !renderer) return;
    framePending = true;
    requestAnimationFrame(() => {
      framePending = false;
      draw();
    });
  }

  function draw() {
    const canvas = renderer.domElement;
    const width = canvas.clientWidth;
    const height = canvas.clientHeight;
    if (width === 0 || height === 0) return;
    if (canvas.width !== Math.floor(width * devicePixelRatio) || canvas.height !== Math.floor(height * devicePixelRatio)) {
      renderer.setSize(width, height, false);
    }
    camera.aspect = width / height;
    const distance = camera.position.distanceTo(controls.target);
    camera.near = Math.max(distance / 1000, 1e-3);
    camera.far = distance * 1000;
    camera.updateProjectionMatrix();
    renderer.render(scene, camera);
    if (firstFrame) {
      firstFrame();
      firstFrame = null;
    }
  }

  // Arrows turn the body about the target, + and - zoom, 0 goes back to the initial view.
  function onKey(event) {
    if (!content) return;
    const step = Math.PI / 24;
    const offsetToCamera = camera.position.clone().sub(controls.target);
    const up = new THREE.Vector3(0, 0, 1);
    if (event.key === 'ArrowLeft' || event.key === 'ArrowRight') {
      offsetToCamera.applyAxisAngle(up, event.key === 'ArrowLeft' ? -step : step);
    } else if (event.key === 'ArrowUp' || event.key === 'ArrowDown') {
      const right = new THREE.Vector3().crossVectors(offsetToCamera, up).normalize();
      const turned = offsetToCamera.clone().applyAxisAngle(right, event.key === 'ArrowUp' ? step : -step);
      const elevation = Math.asin(turned.z / turned.length());
      if (Math.abs(elevation) < Math.PI / 2 - 0.02) offsetToCamera.copy(turned);
    } else if (event.key === '+' || event.key === '=') {
      offsetToCamera.multiplyScalar(0.8);
    } else if (event.key === '-' || event.key === '_') {
      offsetToCamera.multiplyScalar(1.25);
    } else if (event.key === '0' || event.key === 'Home') {
      resetView();
      event.preventDefault();
      return;
    } else {
      return;
    }
    event.preventDefault();
    camera.position.copy(controls.target).add(offsetToCamera);
    controls.update();
    requestFrame();
  }

  function init(canvas) {
    try {
      renderer = new THREE.WebGLRenderer({ canvas, antialias: true, alpha: true, preserveDrawingBuffer: true });
    } catch (error) {
      renderer = null;  // no WebGL: the page works without its picture
      return false;
    }
    renderer.setPixelRatio(devicePixelRatio);
    scene = new THREE.Scene();
    camera = new THREE.PerspectiveCamera(40, 1, 0.1, 1000);
    camera.up.set(0, 0, 1);
    camera.position.set(1, -1, 1);
    controls = new OrbitControls(camera, canvas);
    controls.screenSpacePanning = true;
    controls.addEventListener('change', requestFrame);
    canvas.addEventListener('keydown', onKey);
    new ResizeObserver(requestFrame).observe(canvas);
    scene.add(new THREE.HemisphereLight(0xf2f6ff, 0x4a3f33, 0.9));
    const sun = new THREE.DirectionalLight(0xffffff, 1.7);
    sun.position.set(-1, -0.6, 1.4);
    scene.add(sun);
    scene.add(sun.target);
    requestFrame();
    return true;
  }

  // The body's triangles as the worker made them of the STL: their corners and colours, handed to the
  // graphics card as they are and then let go (the card keeps its copy).
  function bodyGeometry(drawn) {
    const geometry = new THREE.BufferGeometry();
    const dropOnUpload = function () { this.array = null; };
    geometry.setAttribute('position', new THREE.BufferAttribute(drawn.positions, 3).onUpload(dropOnUpload));
    geometry.setAttribute('color', new THREE.BufferAttribute(drawn.colors, 3, true).onUpload(dropOnUpload));
    geometry.computeBoundingSphere();
    geometry.computeBoundingBox();
    return geometry;
  }

  function refusedGeometry(faces) {
    const triangles = [];
    const edges = [];
    for (const face of faces) {
      if (!face.corners) continue;
      const p = face.corners.map((c) => [c[0] + offset[0], c[1] + offset[1], c[2] + offset[2]]);
      triangles.push(...p[0], ...p[1], ...p[2]);
      edges.push(...p[0], ...p[1], ...p[1], ...p[2], ...p[2], ...p[0]);
    }
    const group = new THREE.Group();
    if (triangles.length === 0) return group;
    const fill = new THREE.BufferGeometry();
    fill.setAttribute('position', new THREE.Float32BufferAttribute(triangles, 3));
    group.add(new THREE.Mesh(fill, new THREE.MeshBasicMaterial({
      color: 0xd32f2f, side: THREE.DoubleSide, polygonOffset: true, polygonOffsetFactor: -2, polygonOffsetUnits: -2 })));
    const outline = new THREE.BufferGeometry();
    outline.setAttribute('position', new THREE.Float32BufferAttribute(edges, 3));
    group.add(new THREE.LineSegments(outline, new THREE.LineBasicMaterial({ color: 0xb71c1c })));
    return group;
  }

  function dispose(object) {
    object.traverse((part) => {
      if (part.geometry) part.geometry.dispose();
      if (part.material) part.material.dispose();
    });
  }

  function clear() {
    if (content) {
      scene.remove(content);
      dispose(content);
      content = null;
      marker = null;
    }
    requestFrame();
  }

  // Shows a body, drawn: what the worker made of its STL ({positions, colors, shown, all, zLow, zHigh}).
  // Returns how many triangles the view draws and how many the body has, and the surface's lowest and
  // highest Z (in the script's coordinates) that the tint spans. ready is called once the first frame
  // with it is drawn.
  function show(drawn, refused, stlOffset, ready = null) {
    if (!renderer) return { shown: 0, all: 0, zLow: null, zHigh: null };
    clear();
    refusedFaces = refused;
    offset = stlOffset;
    content = new THREE.Group();
    const body = { shown: drawn.shown, all: drawn.all, zLow: drawn.zLow ?? NaN, zHigh: drawn.zHigh ?? NaN };
    if (body.shown > 0) {
      content.add(new THREE.Mesh(bodyGeometry(drawn), new THREE.MeshStandardMaterial({
        vertexColors: true, flatShading: true, roughness: 0.9, metalness: 0, side: THREE.DoubleSide })));
    }
    content.add(refusedGeometry(refused));
    scene.add(content);
    const box = new THREE.Box3().setFromObject(content);
    if (box.isEmpty()) box.set(new THREE.Vector3(-1, -1, -1), new THREE.Vector3(1, 1, 1));
    home = { box };
    heights = Number.isFinite(body.zLow) ? { low: body.zLow - offset[2], high: body.zHigh - offset[2] } : null;
    firstFrame = ready;
    resetView();
    return { shown: body.shown, all: body.all, zLow: heights && heights.low, zHigh: heights && heights.high };
  }

  // The box as drawn: heights above the body's lowest point stretched by the exaggeration.
  function drawnBox() {
    const box = home.box.clone();
    const base = home.box.min.z;
    box.max.z = base + (box.max.z - base) * content.scale.z;
    return box;
  }

  function resetView() {
    if (!home) return;
    const box = drawnBox();
    const size = box.getSize(new THREE.Vector3());
    const target = box.getCenter(new THREE.Vector3());
    // Far enough that the box's sphere fits the narrower of the view's two angles.
    const canvas = renderer.domElement;
    const aspect = canvas.clientHeight > 0 ? canvas.clientWidth / canvas.clientHeight : 1;
    const halfHeight = THREE.MathUtils.degToRad(camera.fov / 2);
    const halfWidth = Math.atan(Math.tan(halfHeight) * aspect);
    const radius = Math.max(size.length() / 2, 1e-6);
    const distance = (radius / Math.sin(Math.min(halfHeight, halfWidth))) * 1.02;
    const azimuth = -Math.PI / 3;
    const elevation = Math.PI / 5;
    controls.target.copy(target);
    camera.position.set(
      target.x + distance * Math.cos(elevation) * Math.cos(azimuth),
      target.y + distance * Math.cos(elevation) * Math.sin(azimuth),
      target.z + distance * Math.sin(elevation));
    controls.update();
    requestFrame();
  }

  // Heights above the base (the body's lowest point) are stretched; the base stays where it is.
  function setExaggeration(factor) {
    if (!content) return;
    const base = home.box.min.z;
    content.scale.z = factor;
    content.position.z = base * (1 - factor);
    resetView();
  }

  // Turns the camera to a refused face and outlines it.
  function focus(index) {
    const face = refusedFaces[index];
    if (!content || !face || !face.corners) return;
    if (marker) {
      content.remove(marker);
      dispose(marker);
    }
    const p = face.corners.map((c) => new THREE.Vector3(c[0] + offset[0], c[1] + offset[1], c[2] + offset[2]));
    const centre = p[0].clone().add(p[1]).add(p[2]).divideScalar(3);
    const size = Math.max(p[0].distanceTo(p[1]), p[1].distanceTo(p[2]), p[2].distanceTo(p[0]), 1e-3);
    const ring = [];
    for (let i = 0; i < 3; i++) ring.push(...p[i].toArray(), ...p[(i + 1) % 3].toArray());
    ring.push(centre.x, centre.y, centre.z, centre.x, centre.y, centre.z + size * 3);
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', new THREE.Float32BufferAttribute(ring, 3));
    marker = new THREE.LineSegments(geometry, new THREE.LineBasicMaterial({ color: 0xffeb3b, depthTest: false }));
    marker.renderOrder = 10;
    content.add(marker);
    const drawnCentre = centre.clone();
    drawnCentre.z = content.position.z + centre.z * content.scale.z;
    // From the side the camera looks from now, but steeply from above, so that the relief around the face
    // does not hide it.
    const from = camera.position.clone().sub(controls.target);
    const azimuth = Math.atan2(from.y, from.x);
    const elevation = Math.PI / 3;
    const direction = new THREE.Vector3(Math.cos(elevation) * Math.cos(azimuth), Math.cos(elevation) * Math.sin(azimuth), Math.sin(elevation));
    controls.target.copy(drawnCentre);
    camera.position.copy(drawnCentre).addScaledVector(direction, size * 10);
    controls.update();
    requestFrame();
  }

  return { init, show, clear, focus, resetView, setExaggeration, requestFrame };
})();
