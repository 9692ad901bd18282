// The body in 3D: the STL that mesh2solid-replay wrote, lit from above and tinted by height so the relief
// shows, with the refused faces drawn in red over it (they give no solid, so they are not in the body).
// The camera orbits a target with Z up: drag to turn, wheel to zoom, right button or Shift-drag to pan.
// A frame is drawn only when something changed, so a large body costs nothing while it stands still.
'use strict';

const bodyView = (function () {
  // Beyond this many triangles the view draws only the upward faces (the relief), sampled; the
  // downloads always hold the whole body.
  const mostTriangles = 3000000;

  let renderer = null;
  let scene = null;
  let camera = null;
  let content = null;   // the body and the refused faces, scaled in Z together
  let marker = null;    // the picked refused face's outline
  let refusedFaces = [];
  let offset = [0, 0, 0];
  let framePending = false;
  const orbit = { target: new THREE.Vector3(), distance: 1, azimuth: -Math.PI / 4, elevation: Math.PI / 5 };
  let home = null;

  function requestFrame() {
    if (framePending || !renderer) return;
    framePending = true;
    requestAnimationFrame(() => {
      framePending = false;
      draw();
    });
  }

  function placeCamera() {
    const { target, distance, azimuth, elevation } = orbit;
    camera.position.set(
      target.x + distance * Math.cos(elevation) * Math.cos(azimuth),
      target.y + distance * Math.cos(elevation) * Math.sin(azimuth),
      target.z + distance * Math.sin(elevation));
    camera.near = Math.max(distance / 1000, 1e-3);
    camera.far = distance * 1000;
    camera.lookAt(target);
    camera.updateProjectionMatrix();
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
    placeCamera();
    renderer.render(scene, camera);
  }

  function attachControls(canvas) {
    let drag = null;
    canvas.addEventListener('contextmenu', (event) => event.preventDefault());
    canvas.addEventListener('pointerdown', (event) => {
      canvas.setPointerCapture(event.pointerId);
      drag = { x: event.clientX, y: event.clientY, pan: event.button === 2 || event.shiftKey };
      canvas.style.cursor = 'grabbing';
    });
    canvas.addEventListener('pointerup', () => { drag = null; canvas.style.cursor = 'grab'; });
    canvas.addEventListener('pointermove', (event) => {
      if (!drag) return;
      const dx = event.clientX - drag.x;
      const dy = event.clientY - drag.y;
      drag.x = event.clientX;
      drag.y = event.clientY;
      if (drag.pan) {
        const scale = orbit.distance / canvas.clientHeight;
        const right = new THREE.Vector3().setFromMatrixColumn(camera.matrixWorld, 0);
        const up = new THREE.Vector3().setFromMatrixColumn(camera.matrixWorld, 1);
        orbit.target.addScaledVector(right, -dx * scale).addScaledVector(up, dy * scale);
      } else {
        orbit.azimuth -= dx * 0.008;
        orbit.elevation = Math.min(Math.PI / 2 - 0.01, Math.max(-Math.PI / 2 + 0.01, orbit.elevation + dy * 0.008));
      }
      requestFrame();
    });
    canvas.addEventListener('wheel', (event) => {
      event.preventDefault();
      orbit.distance *= Math.exp(event.deltaY * 0.001);
      requestFrame();
    }, { passive: false });
    new ResizeObserver(requestFrame).observe(canvas);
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
    scene.add(new THREE.HemisphereLight(0xf2f6ff, 0x4a3f33, 0.9));
    const sun = new THREE.DirectionalLight(0xffffff, 1.7);
    sun.position.set(-1, -0.6, 1.4);
    scene.add(sun);
    scene.add(sun.target);
    attachControls(canvas);
    requestFrame();
    return true;
  }

  // Hypsometric tint: low green, middle ochre, high brown to pale; walls and bottom a neutral earth.
  function tint(t, out) {
    const stops = [[0.20, 0.55, 0.30], [0.80, 0.72, 0.42], [0.55, 0.38, 0.25], [0.93, 0.92, 0.90]];
    const x = Math.min(1, Math.max(0, t)) * (stops.length - 1);
    const i = Math.min(stops.length - 2, Math.floor(x));
    const f = x - i;
    for (let c = 0; c < 3; c++) out[c] = stops[i][c] * (1 - f) + stops[i + 1][c] * f;
    return out;
  }

  function bodyGeometry(stl) {
    const data = new DataView(stl.buffer, stl.byteOffset, stl.byteLength);
    const count = stl.byteLength >= 84 ? data.getUint32(80, true) : 0;
    let keep = (i) => true;
    let kept = count;
    const upward = (i) => data.getFloat32(84 + 50 * i + 8, true) > 0.01;
    if (count > mostTriangles) {
      let ups = 0;
      for (let i = 0; i < count; i++) if (upward(i)) ups++;
      const every = Math.max(1, Math.ceil(ups / mostTriangles));
      let seen = 0;
      keep = (i) => upward(i) && (seen++ % every === 0);
      kept = Math.ceil(ups / every);
    }
    const positions = new Float32Array(kept * 9);
    let zLow = Infinity;
    let zHigh = -Infinity;
    let n = 0;
    const ups = new Uint8Array(kept);
    for (let i = 0; i < count && n < kept; i++) {
      if (!keep(i)) continue;
      const at = 84 + 50 * i;
      ups[n] = data.getFloat32(at + 8, true) > 0.01 ? 1 : 0;
      for (let k = 0; k < 9; k++) positions[n * 9 + k] = data.getFloat32(at + 12 + 4 * k, true);
      if (ups[n]) {
        for (let k = 2; k < 9; k += 3) {
          zLow = Math.min(zLow, positions[n * 9 + k]);
          zHigh = Math.max(zHigh, positions[n * 9 + k]);
        }
      }
      n++;
    }
    const colors = new Uint8Array(n * 9);
    const color = [0, 0, 0];
    const span = zHigh > zLow ? zHigh - zLow : 1;
    for (let t = 0; t < n; t++) {
      for (let v = 0; v < 3; v++) {
        if (ups[t]) tint((positions[t * 9 + v * 3 + 2] - zLow) / span, color);
        else color.splice(0, 3, 0.62, 0.56, 0.50);
        for (let c = 0; c < 3; c++) colors[t * 9 + v * 3 + c] = Math.round(color[c] * 255);
      }
    }
    const geometry = new THREE.BufferGeometry();
    geometry.setAttribute('position', new THREE.BufferAttribute(positions.subarray(0, n * 9), 3));
    geometry.setAttribute('color', new THREE.BufferAttribute(colors, 3, true));
    geometry.computeBoundingSphere();
    geometry.computeBoundingBox();
    return { geometry, shown: n, all: count };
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

  // Shows a body; returns how many triangles the view draws and how many the body has.
  function show(stl, refused, stlOffset) {
    if (!renderer) return { shown: 0, all: 0 };
    clear();
    refusedFaces = refused;
    offset = stlOffset;
    content = new THREE.Group();
    const body = bodyGeometry(stl);
    if (body.shown > 0) {
      content.add(new THREE.Mesh(body.geometry, new THREE.MeshStandardMaterial({
        vertexColors: true, flatShading: true, roughness: 0.9, metalness: 0, side: THREE.DoubleSide })));
    }
    content.add(refusedGeometry(refused));
    scene.add(content);
    const box = new THREE.Box3().setFromObject(content);
    if (box.isEmpty()) box.set(new THREE.Vector3(-1, -1, -1), new THREE.Vector3(1, 1, 1));
    home = { box };
    resetView();
    return { shown: body.shown, all: body.all };
  }

  function resetView() {
    if (!home) return;
    const box = home.box.clone();
    box.min.z *= content.scale.z;
    box.max.z *= content.scale.z;
    const size = box.getSize(new THREE.Vector3());
    box.getCenter(orbit.target);
    orbit.distance = Math.max(size.x, size.y, size.z, 1e-6) * 2.6;
    orbit.azimuth = -Math.PI / 3;
    orbit.elevation = Math.PI / 5;
    requestFrame();
  }

  function setExaggeration(factor) {
    if (!content) return;
    const old = content.scale.z;
    content.scale.z = factor;
    orbit.target.z *= factor / old;
    requestFrame();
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
    orbit.target.set(centre.x, centre.y, centre.z * content.scale.z);
    orbit.distance = size * 12;
    requestFrame();
  }

  return { init, show, clear, focus, resetView, setExaggeration, requestFrame };
})();
