-- Demo convenio: a staffing firm bills client "Comercial Andina" for January 2024.
-- Concepts are paid from novelties (policy LCV05): presets (operation "P") and reports.
INSERT INTO CNV (CONVENIO, DESCRIPCION, NIT, NITCLIENTE, FECHA_INI, FECHA_FIN, TOPEFACT)
  VALUES ('DEMO', 'Comercial Andina - personal en mision', '800999111', '900123456-7',
          '2023-01-01', '2025-12-31', 0);
INSERT INTO CPV (CONVENIO, ANO, MES, PERIODO, F_INI, F_FIN, CONDPER1)
  VALUES ('DEMO', '2024', '01', '01', '2024-01-01', '2024-01-31', 'S');

INSERT INTO CPT (CONCEPTO, DESCRIPCION, TIPO) VALUES
  ('0100', 'Salario', '1'), ('0200', 'Horas extra', '1'), ('0300', 'Descuento dotacion', '2'),
  ('0500', 'Transporte contratado', '1');
INSERT INTO CPTV (CONCEPTO, CONVENIO, CPTCNV, DESCRIPCION, ORDEN, POL_FCT) VALUES
  ('0100', 'DEMO', '0100', 'Salario facturado', 1, 'LCV05'),
  ('0200', 'DEMO', '0200', 'Horas extra facturadas', 2, 'LCV05'),
  ('0300', 'DEMO', '0300', 'Descuento dotacion', 3, 'LCV05'),
  ('0500', 'DEMO', '0500', 'Transporte contratado', 4, 'LCV05');
-- The discount is written although negative; amounts are rounded to hundreds of pesos.
INSERT INTO VARCPTV (CONVENIO, CPTCNV, NOMBRE, VALOR) VALUES
  ('DEMO', '0300', 'LCV:LiqNeg', 'S'),
  ('DEMO', '0100', 'Redondeo', 'C'),
  ('DEMO', '0200', 'Redondeo', 'C');

INSERT INTO TNM (TIPO_NOM, DIAS_P, HRS_DIA, HRS_MES) VALUES ('MEN', 30, 8, 240);
INSERT INTO CPR (TIPO_NOM, CLASE_NOM, ANO, MES, PERIODO, F_INI, F_FIN)
  VALUES ('MEN', 'NOR', '2024', '01', '01', '2024-01-01', '2024-01-31');
INSERT INTO ESSO (ANO, CLAVE, VALOR) VALUES ('2024', 'SALARIOS', 1300000);

INSERT INTO EMP (EMPLEADO, APELLIDO, NOMBRE, ESTADO, F_RETIRO, DOCTO_IDENT, JORNADA) VALUES
  ('1032456789', 'GOMEZ RUIZ', 'ANA MARIA', '', NULL, '1032456789', 'DIU'),
  ('79888777', 'PEREZ LOPEZ', 'JUAN CARLOS', '', NULL, '79888777', 'DIU'),
  ('52111222', 'TORRES DIAZ', 'LUISA', '', NULL, '52111222', 'DIU');
INSERT INTO EMPV (CONVENIO, EMPLEADO, ESTADO, TIPO_NOM, CLASE_NOM, AREA, CCOSTO, DPTO,
                  F_ULT_SALAR, SALARIO, JORNADA) VALUES
  ('DEMO', '1032456789', '', 'MEN', 'NOR', 'VENTAS', 'CC10', 'BOG', '2024-01-01', 2500000, 'DIU'),
  ('DEMO', '79888777', '', 'MEN', 'NOR', 'BODEGA', 'CC20', 'BOG', '2024-01-01', 1800000, 'DIU'),
  ('DEMO', '52111222', 'R', 'MEN', 'NOR', 'VENTAS', 'CC10', 'MED', '2023-06-01', 1500000, 'DIU');
INSERT INTO HSL (EMPLEADO, FECHA, SALARIO) VALUES
  ('1032456789', '2024-01-01', 2500000), ('79888777', '2024-01-01', 1800000),
  ('52111222', '2023-06-01', 1500000);

INSERT INTO NVNV (NVNVCNS, CONVENIO, ANO, MES, PERIODO, EMPLEADO, CONCEPTO, HORAS, VALOR,
                  OPERACION, F_P_LIQ, TP_TERCERO, IDTERCERO, MCPCNS, CCOSTO) VALUES
  ('N1', 'DEMO', '2024', '01', '01', '1032456789', '0100', 240, 2500000, 'P', '2024-01-31', '', '', '', 'CC10'),
  ('N2', 'DEMO', '2024', '01', '01', '1032456789', '0200', 12, 187499.5, '', '2024-01-31', '', '', '', 'CC10'),
  ('N3', 'DEMO', '2024', '01', '01', '79888777', '0100', 240, 1800000, 'P', '2024-01-31', '', '', '', 'CC20'),
  ('N4', 'DEMO', '2024', '01', '01', '79888777', '0300', 0, -45000, '', '2024-01-31', '', '', '', 'CC20'),
  ('N5', 'DEMO', '2024', '01', '01', '52111222', '0100', 96, 600000, '', '2024-01-12', '', '', '', 'CC10'),
  ('N6', 'DEMO', '2024', '01', '01', '811222333', '0500', 0, 350000, '', '2024-01-31', 'T', '811222333', 'FAC-2024-001', 'CC10');
INSERT INTO PRO (IDTERCERO, NOMBRE) VALUES ('811222333', 'Transportes del Valle SAS');
